-- Starter rows so that a new user sees working drop-downs.  The administrator
-- row is added by the database builder, which hashes the initial password.

INSERT INTO D_Dict (DictKind, DictName) VALUES
    ('D_SSHY', '制造业'), ('D_SSHY', '批发零售'), ('D_SSHY', '信息技术'),
    ('D_SSHY', '建筑工程'), ('D_SSHY', '餐饮酒店'), ('D_SSHY', '教育培训'),
    ('D_KHLX', '重点客户'), ('D_KHLX', '普通客户'), ('D_KHLX', '潜在客户'),
    ('D_KHLX', '代理商'),
    ('D_KHLY', '电话营销'), ('D_KHLY', '网络推广'), ('D_KHLY', '展会'),
    ('D_KHLY', '朋友介绍'), ('D_KHLY', '老客户推荐'),
    ('D_DWBM', '总经理办公室'), ('D_DWBM', '采购部'), ('D_DWBM', '财务部'),
    ('D_DWBM', '技术部'), ('D_DWBM', '销售部'),
    ('D_ZW', '总经理'), ('D_ZW', '副总经理'), ('D_ZW', '部门经理'),
    ('D_ZW', '采购员'), ('D_ZW', '会计'), ('D_ZW', '工程师'),
    ('D_SPMC', '办公电脑'), ('D_SPMC', '激光打印机'), ('D_SPMC', '网络交换机'),
    ('D_SPMC', '服务器'), ('D_SPMC', '管理软件'),
    ('D_QTFS', '电话'), ('D_QTFS', '上门拜访'), ('D_QTFS', '电子邮件'),
    ('D_QTFS', '传真'), ('D_QTFS', '来访接待'),
    ('D_HYCD', '活跃'), ('D_HYCD', '一般'), ('D_HYCD', '不活跃'),
    ('D_YWY', '张伟'), ('D_YWY', '李娜'), ('D_YWY', '王强'), ('D_YWY', '刘洋');

INSERT INTO D_AreaTree (ID, AreaName, PerNo) VALUES
    (1, '北京市', 0), (2, '上海市', 0), (3, '广东省', 0), (4, '浙江省', 0),
    (5, '江苏省', 0), (6, '四川省', 0);
INSERT INTO D_AreaTree (AreaName, PerNo) VALUES
    ('东城区', 1), ('朝阳区', 1), ('海淀区', 1),
    ('浦东新区', 2), ('徐汇区', 2), ('闵行区', 2),
    ('广州市', 3), ('深圳市', 3), ('东莞市', 3), ('佛山市', 3),
    ('杭州市', 4), ('宁波市', 4), ('温州市', 4),
    ('南京市', 5), ('苏州市', 5), ('无锡市', 5),
    ('成都市', 6), ('绵阳市', 6);
