#pragma once
// Who makes the program and where to reach them: the status bar's contact
// line and the two banners of the main window.

#include <QString>

namespace maker {
// %1: the program's version.
inline const QString kContactLine = QStringLiteral("Varoke 软件 V%1  服务热线：400-800-6688");
inline const QString kSiteUrl = QStringLiteral("https://varoke.example.com/");
inline const QString kSiteHint = QStringLiteral("Varoke 软件官方网站：varoke.example.com");
inline const QString kShopUrl = QStringLiteral("https://shop.varoke.example.com/");
inline const QString kShopHint = QStringLiteral("Varoke 在线商城：shop.varoke.example.com");
} // namespace maker
