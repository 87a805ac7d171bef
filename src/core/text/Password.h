#pragma once
// Operator passwords are kept only as salted argon2id hashes.

#include <QString>

// A self-describing hash (algorithm, parameters, salt) of the password.
QString HashPassword(const QString &password);
// True when `typed` is exactly the password that `stored` was made from.
// False at once for a stored text that is not such a hash (see below).
bool VerifyPassword(const QString &typed, const QString &stored);
// True when `stored` is a hash of the kind HashPassword makes whose check
// costs no more than HashPassword's own: a hash asking for more memory or
// passes (from a file made elsewhere) could hold the login for years.
bool IsPasswordHash(const QString &stored);

// True when a new password has a blank the login could not take back:
// one between its characters (the login drops typed blanks), or one at
// either end other than a plain space (dropped when the password is stored,
// but kept by the login, so the operator could never log in).  Plain spaces
// at the ends are dropped when it is stored.
bool HasUnusableBlank(const QString &password);
