-- VarokeCRM database: ten tables.  The build turns this script and rows.sql
-- into Data/Kesh_CRM.mdb; the program itself never creates or alters a table.
-- Yes/No columns hold 0/1; dates are 'yyyy-MM-dd' text, entry times
-- 'yyyy-MM-dd HH:mm:ss' text.  Length limits that the screens promise are
-- enforced here, so an over-long value is refused instead of stored.

CREATE TABLE T_CustomInfo (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL UNIQUE CHECK (length(CustomCode) <= 20),
    CustomName    TEXT,
    Spell         TEXT,
    CustomSource  TEXT,
    TradeName     TEXT,
    CustomKind    TEXT,
    BelongProv    TEXT,
    BelongCity    TEXT,
    address       TEXT,
    Tel           TEXT,
    Chief         TEXT,
    Fax           TEXT,
    Mobile        TEXT,
    CompanyNet    TEXT,
    Email         TEXT,
    MainBusiness  TEXT,
    Remark        TEXT,
    salesMan      TEXT,
    ActiveDegree  TEXT,
    ifUse         BOOLEAN NOT NULL DEFAULT 1
);
-- The category tree filters by these two columns.
CREATE INDEX IX_CustomInfo_TradeName  ON T_CustomInfo (TradeName);
CREATE INDEX IX_CustomInfo_CustomKind ON T_CustomInfo (CustomKind);

-- The six activity tables.  Deleting a customer deletes its records.
CREATE TABLE T_CustomFollow (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    FollowDate    DATE,
    FollowTopic   TEXT,
    FollowMan     TEXT,
    FollowStyle   TEXT,
    Customer      TEXT,
    FollowRemark  TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomFollow_CustomCode ON T_CustomFollow (CustomCode);
-- Statistics and the reminder list: a customer's newest follow-up, and
-- follow-ups per staff member by date.
CREATE INDEX IX_CustomFollow_CodeDate ON T_CustomFollow (CustomCode, FollowDate);
CREATE INDEX IX_CustomFollow_FollowDate ON T_CustomFollow (FollowDate, FollowMan);

CREATE TABLE T_CustomLinkMan (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    linkMan       TEXT,
    sex           TEXT,
    birthday      DATE,
    ifMainLink    BOOLEAN NOT NULL DEFAULT 0,
    BelongDept    TEXT,
    job           TEXT,
    officeTel     TEXT,
    Moible        TEXT,
    homeTel       TEXT,
    EMail         TEXT,
    Address       TEXT,
    PersonLike    TEXT,
    ifWork        BOOLEAN NOT NULL DEFAULT 1,
    Remark        TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomLinkMan_CustomCode ON T_CustomLinkMan (CustomCode);

CREATE TABLE T_CustomGoodsOffer (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    OfferDate     DATE,
    OfferGoods    TEXT,
    norm          TEXT,
    model         TEXT,
    price         REAL,
    OfferCount    REAL,
    OfferMan      TEXT,
    Remark        TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomGoodsOffer_CustomCode ON T_CustomGoodsOffer (CustomCode);
CREATE INDEX IX_CustomGoodsOffer_OfferDate ON T_CustomGoodsOffer (OfferDate);

CREATE TABLE T_CustomBuyGoods (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    BuyDate       DATE,
    BuyGoods      TEXT,
    norm          TEXT,
    model         TEXT,
    price         REAL,
    RunExpenses   REAL,
    OpenTicket    TEXT,
    PayInfo       TEXT,
    FromDate      DATE,
    endDate       DATE,
    BuyCount      REAL,
    Chief         TEXT,
    Remark        TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomBuyGoods_CustomCode ON T_CustomBuyGoods (CustomCode);
CREATE INDEX IX_CustomBuyGoods_BuyDate ON T_CustomBuyGoods (BuyDate);

CREATE TABLE T_CustomReturnCall (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    RCDate        DATE,
    RCContent     TEXT,
    RCMan         TEXT,
    RCResult      TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomReturnCall_CustomCode ON T_CustomReturnCall (CustomCode);
CREATE INDEX IX_CustomReturnCall_RCDate ON T_CustomReturnCall (RCDate);

CREATE TABLE T_CustomTell (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    CustomCode    VARCHAR(20) NOT NULL REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE,
    TellDate      DATE,
    EnterTainer   TEXT,
    TellContent   TEXT,
    DoResult      TEXT,
    DoDate        DATE,
    DoMan         TEXT,
    OperMan       TEXT,
    InputDate     DATETIME
);
CREATE INDEX IX_CustomTell_CustomCode ON T_CustomTell (CustomCode);
CREATE INDEX IX_CustomTell_TellDate ON T_CustomTell (TellDate);
-- The complaints still open (the reminder list), without reading the others.
CREATE INDEX IX_CustomTell_Open ON T_CustomTell (TellDate)
    WHERE (DoResult is null or trim(DoResult)='' or DoDate is null or trim(DoDate)='');

-- Nine lists behind every drop-down, told apart by DictKind.
CREATE TABLE D_Dict (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    DictKind      TEXT NOT NULL,
    DictName      TEXT
);
CREATE INDEX IX_Dict_DictKind ON D_Dict (DictKind);

-- Provinces (PerNo 0) and their cities (PerNo = the province's ID).
CREATE TABLE D_AreaTree (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    AreaName      TEXT,
    PerNo         INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IX_AreaTree_PerNo ON D_AreaTree (PerNo);

-- Operators.  PassWord holds a salted hash, never the password itself.
CREATE TABLE D_UserManage (
    UserCode      VARCHAR(6) NOT NULL PRIMARY KEY CHECK (length(UserCode) <= 6),
    UserName      VARCHAR(20) CHECK (length(UserName) <= 20),
    PassWord      TEXT,
    Power         TEXT,
    IFSys         INTEGER NOT NULL DEFAULT 0
);
