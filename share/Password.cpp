/*
 * Hashes and checks operator passwords with libsodium's self-describing argon2id strings, starting
 * the library once on first use, and tests a new password for whitespace lying between its first
 * and last non-space characters.
 */
#include "Password.h"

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
    // The function-local static runs sodium_init once per process; a failed start is remembered,
    // so every later call throws again.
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
    // The output holds the algorithm, costs and a random salt, so VerifyPassword needs nothing but
    // this text.
    if (crypto_pwhash_str_alg(out, utf8.constData(), utf8.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    ensureSodium();
    const QByteArray hash = stored.trimmed().toLatin1();
    // An empty or over-long stored value cannot be a hash string, so it fails without calling the
    // verifier.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), utf8.size()) == 0;
}

bool HasUnusableBlank(const QString &password)
{
    qsizetype begin = 0, end = password.size();
    // Only ASCII spaces are dropped from the ends: "  ab c " leaves "ab c", whose inner space
    // makes the result true, and a tab at either end stays inside and counts.
    while (begin < end && password.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && password.at(end - 1) == QLatin1Char(' '))
        --end;
    return std::any_of(password.cbegin() + begin, password.cbegin() + end, [](QChar c) { return c.isSpace(); });
}
