#pragma once
// Operator passwords are kept only as salted argon2id hashes.

#include <QString>

// A self-describing hash (algorithm, parameters, salt) of the password.
QString HashPassword(const QString &password);
// True when `typed` is exactly the password that `stored` was made from.
bool VerifyPassword(const QString &typed, const QString &stored);

// True when a new password has a blank (of any width) between its
// characters: the login drops typed blanks, so such a password could never
// be entered there.  Blanks before and after are dropped when it is stored.
bool HasInnerBlank(const QString &password);
