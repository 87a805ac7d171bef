#include "Password.h"

#include <QRegularExpression>
#include <algorithm>
#include <sodium.h>
#include <stdexcept>

namespace {

// OWASP's argon2id baseline (19 MiB, 2 passes): strong enough for a local
// operator table and fast enough that logging in does not make anyone wait.
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

QString HashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), utf8.size(), kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString &stored)
{
    ensureSodium();
    // The costs, then a 16-byte salt and a 32-byte hash in unpadded base64,
    // as the program writes them: a cut-off hash would still parse, and a
    // login could never match it.
    static const QRegularExpression costs(QStringLiteral(
        "^\\$argon2id\\$v=19\\$m=(\\d{1,10}),t=(\\d{1,10}),p=1\\$[A-Za-z0-9+/]{22}\\$[A-Za-z0-9+/]{43}$"));
    const QString text = stored.trimmed();
    const QRegularExpressionMatch m = costs.match(text);
    if (!m.hasMatch() || m.captured(1).toULongLong() * 1024 > kMemLimit || m.captured(2).toULongLong() > kOpsLimit)
        return false;
    const QByteArray hash = text.toLatin1();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    char padded[crypto_pwhash_STRBYTES] = {};
    std::copy(hash.cbegin(), hash.cend(), padded);
    return crypto_pwhash_str_needs_rehash(padded, kOpsLimit, kMemLimit) != -1;
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    ensureSodium();
    const QByteArray hash = stored.trimmed().toLatin1();
    if (!IsPasswordHash(stored))
        return false;
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), utf8.size()) == 0;
}

bool HasUnusableBlank(const QString &password)
{
    qsizetype begin = 0, end = password.size();
    while (begin < end && password.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && password.at(end - 1) == QLatin1Char(' '))
        --end;
    return std::any_of(password.cbegin() + begin, password.cbegin() + end, [](QChar c) { return c.isSpace(); });
}
