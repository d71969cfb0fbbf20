/*
 * Ed25519 release keys and signatures in minisign's byte layouts, built on libsodium. Keys are
 * generated with a random key id, written as a comment line plus one base64 line, and read back by
 * taking the first line that is not a comment. Signing hashes the message with BLAKE2b-512, signs
 * that hash, then signs the raw signature plus the trusted comment as the global signature;
 * VerifySignature repeats both steps against the public key the signature carries. Buffers that
 * held secret key bytes are cleared with sodium_memzero.
 */
#include "job/ReleaseKey.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>
#include <sstream>
#include <vector>

namespace {

// The secret layout is 158 bytes, the public 42 and the signature 74; the offsets used in parsing
// below follow from these sums.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// sodium_init returns 1 when libsodium is already started, so any value from 0 up counts as ready.
bool SodiumReady() { return sodium_init() >= 0; }

std::string Base64(const uint8_t* bytes, std::size_t size)
{
    // The encoded length includes the terminating NUL, which the strlen resize drops: 42 bytes
    // give a 57-byte buffer and 56 characters.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes)
{
    // A buffer as long as the text is always large enough, since base64 decodes to fewer bytes
    // than characters. With no ignore set given, any whitespace inside the line makes the decode
    // fail.
    bytes.assign(text.size(), 0);
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    bytes.resize(length);
    return true;
}

// The base64 line of a key or signature file: the first line that is not a comment.
std::string DataLine(const std::string& text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A trailing CR is dropped so files with CRLF line ends read the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0) continue;
        return line;
    }
    // With no data line, the empty result is refused by the callers' decode or size checks.
    return {};
}

std::array<uint8_t, 32> Checksum(const ReleaseKey& key)
{
    std::array<uint8_t, 32> sum{};
    // The same checksum is computed when the file is written and when it is read, and the read
    // compares the two.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sum.size());
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("Ed"), 2);
    crypto_generichash_update(&state, key.keyId.data(), key.keyId.size());
    crypto_generichash_update(&state, key.secretKey.data(), key.secretKey.size());
    crypto_generichash_final(&state, sum.data(), sum.size());
    return sum;
}

std::array<uint8_t, 64> Prehash(const std::string& message)
{
    std::array<uint8_t, 64> hash{};
    // Ed25519 always signs this 64-byte hash, however long the message is.
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                       nullptr, 0);
    return hash;
}

}  // namespace

bool GenerateReleaseKey(ReleaseKey& key)
{
    if (!SodiumReady()) return false;
    // The key id is random and independent of the key pair; a signature's id must match it when
    // verified.
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return crypto_sign_keypair(key.publicKey.data(), key.secretKey.data()) == 0;
}

std::string KeyIdText(const std::array<uint8_t, 8>& keyId)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    // Shown as minisign shows it: the bytes read as a little-endian number, the last first.
    for (std::size_t i = keyId.size(); i-- > 0;) {
        // For a key id whose bytes are 01 02 … 08 this gives "0807060504030201"; byte 0xAB adds
        // 'A' then 'B'.
        text += kHex[keyId[i] >> 4];
        text += kHex[keyId[i] & 15];
    }
    return text;
}

std::string PublicKeyLine(const ReleaseKey& key)
{
    std::vector<uint8_t> bytes{'E', 'd'};
    bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
    bytes.insert(bytes.end(), key.publicKey.begin(), key.publicKey.end());
    return Base64(bytes.data(), bytes.size());
}

std::string PublicKeyFileText(const ReleaseKey& key)
{
    return "untrusted comment: minisign public key " + KeyIdText(key.keyId) + "\n" + PublicKeyLine(key) + "\n";
}

std::string SecretKeyFileText(const ReleaseKey& key)
{
    std::vector<uint8_t> bytes{'E', 'd', 0, 0, 'B', '2'};
    // Zero kdf bytes mark the key as not encrypted; ParseSecretKey refuses any other value in
    // bytes 2 and 3.
    bytes.resize(bytes.size() + 32 + 8 + 8, 0);  // no key derivation: salt and limits unused
    bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
    bytes.insert(bytes.end(), key.secretKey.begin(), key.secretKey.end());
    const std::array<uint8_t, 32> sum = Checksum(key);
    bytes.insert(bytes.end(), sum.begin(), sum.end());
    std::string text = "untrusted comment: minisign secret key " + KeyIdText(key.keyId) + "\n" +
        Base64(bytes.data(), bytes.size()) + "\n";
    // The buffer held the secret key in the clear, so it is cleared; the returned text still
    // carries it in base64.
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

bool ParseSecretKey(const std::string& text, ReleaseKey& key, std::string& why)
{
    if (!SodiumReady()) {
        why = "the cryptography library cannot start";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!FromBase64(DataLine(text), bytes) || bytes.size() != kSecretKeyBytes || bytes[0] != 'E' ||
        bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2') {
        sodium_memzero(bytes.data(), bytes.size());
        why = "it is not a secret key of Ed25519 in minisign's format";
        return false;
    }
    // Non-zero kdf bytes mean minisign encrypted the key with a password, and this code has no way
    // to decrypt it.
    if (bytes[2] != 0 || bytes[3] != 0) {
        sodium_memzero(bytes.data(), bytes.size());
        why = "the key is encrypted with a password; make one without (minisign -C -W, or job keygen)";
        return false;
    }
    // Salt, opslimit and memlimit are skipped: the key id starts at byte 54, the secret key at 62
    // and the checksum at 126.
    const uint8_t* at = bytes.data() + 2 + 2 + 2 + 32 + 8 + 8;
    std::copy_n(at, 8, key.keyId.begin());
    std::copy_n(at + 8, 64, key.secretKey.begin());
    // A libsodium Ed25519 secret key is seed then public key, so its bytes 32 to 63 are the public
    // key.
    std::copy_n(at + 8 + 32, 32, key.publicKey.begin());  // the second half of libsodium's secret key
    const std::array<uint8_t, 32> sum = Checksum(key);
    // sodium_memcmp takes the same time whatever bytes differ.
    const bool intact = sodium_memcmp(sum.data(), at + 8 + 64, sum.size()) == 0;
    sodium_memzero(bytes.data(), bytes.size());
    if (!intact) {
        // On a bad checksum only the secret bytes are cleared; the key id and public key are left
        // as read.
        sodium_memzero(key.secretKey.data(), key.secretKey.size());
        why = "its checksum does not hold: the key file is damaged";
        return false;
    }
    return true;
}

bool ParsePublicKey(const std::string& text, ReleaseKey& key, std::string& why)
{
    std::vector<uint8_t> bytes;
    if (!FromBase64(DataLine(text), bytes) || bytes.size() != kPublicKeyBytes || bytes[0] != 'E' ||
        bytes[1] != 'd') {
        why = "it is not a public key of Ed25519 in minisign's format";
        return false;
    }
    // The key id is at bytes 2 to 9 and the public key at 10 to 41; the secret is zeroed so the
    // result holds no stale secret.
    std::copy_n(bytes.data() + 2, 8, key.keyId.begin());
    std::copy_n(bytes.data() + 10, 32, key.publicKey.begin());
    key.secretKey.fill(0);
    return true;
}

ReleaseSignature SignMessage(const ReleaseKey& key, const std::string& message, const std::string& trustedComment)
{
    ReleaseSignature out;
    // If libsodium cannot start, all four parts stay empty, and VerifySignature then refuses the
    // empty public key.
    if (!SodiumReady()) return out;
    const std::array<uint8_t, 64> hash = Prehash(message);
    // "ED" marks a signature of the prehash; VerifySignature accepts only that mark.
    std::vector<uint8_t> bytes{'E', 'D'};
    bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
    std::array<uint8_t, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.secretKey.data());
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    // The global signature covers the 64 raw signature bytes, not their base64, followed by the
    // comment's bytes.
    std::vector<uint8_t> global(signature.begin(), signature.end());
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    std::array<uint8_t, 64> globalSignature{};
    crypto_sign_detached(globalSignature.data(), nullptr, global.data(), global.size(), key.secretKey.data());
    out.publicKey = PublicKeyLine(key);
    out.signature = Base64(bytes.data(), bytes.size());
    out.trustedComment = trustedComment;
    out.globalSignature = Base64(globalSignature.data(), globalSignature.size());
    return out;
}

bool VerifySignature(const ReleaseSignature& s, const std::string& message, std::string& why, std::string* signer)
{
    if (!SodiumReady()) {
        why = "the cryptography library cannot start";
        return false;
    }
    ReleaseKey key;
    if (!ParsePublicKey(s.publicKey, key, why)) {
        why = "the signer's public key is damaged: " + why;
        return false;
    }
    // The signer is set before the signature is checked, so a caller can name the key even when
    // verification fails.
    if (signer) *signer = KeyIdText(key.keyId);
    std::vector<uint8_t> bytes;
    if (!FromBase64(s.signature, bytes) || bytes.size() != kSignatureBytes || bytes[1] != 'D' ||
        (bytes[0] != 'E')) {
        why = "the signature is damaged";
        return false;
    }
    // This checks only that the signature names the key it carries; which keys are trusted is left
    // to the caller.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), bytes.begin() + 2)) {
        why = "the signature was made with another key than the one it names";
        return false;
    }
    const uint8_t* signature = bytes.data() + 10;
    const std::array<uint8_t, 64> hash = Prehash(message);
    if (crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.publicKey.data()) != 0) {
        why = "the signature does not verify: the job was changed after it was signed";
        return false;
    }
    std::vector<uint8_t> global;
    if (!FromBase64(s.globalSignature, global) || global.size() != 64) {
        why = "the signature's trusted comment is not signed";
        return false;
    }
    // This rebuilds the same raw-signature-plus-comment bytes that SignMessage signed.
    std::vector<uint8_t> signedComment(signature, signature + 64);
    signedComment.insert(signedComment.end(), s.trustedComment.begin(), s.trustedComment.end());
    if (crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(),
                                    key.publicKey.data()) != 0) {
        why = "the signature's trusted comment was changed after it was signed";
        return false;
    }
    return true;
}

std::string SignatureFileText(const ReleaseSignature& s)
{
    return "untrusted comment: signature from minisign secret key\n" + s.signature + "\ntrusted comment: " +
        s.trustedComment + "\n" + s.globalSignature + "\n";
}
