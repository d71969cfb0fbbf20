#pragma once
// Release keys and signatures: Ed25519 (libsodium), in minisign's key and signature formats so
// that a plant can keep and check its keys with the tools it knows.
//
//   public key:  base64("Ed" || key id (8 bytes) || public key (32 bytes))
//   secret key:  base64("Ed" || kdf "\0\0" (not encrypted) || "B2" || salt (32) || opslimit (8)
//                || memlimit (8) || key id || secret key (64) || BLAKE2b-256("Ed" || key id ||
//                secret key))
//   signature:   base64("ED" || key id || Ed25519(BLAKE2b-512(message))), and the global
//                signature: Ed25519(signature || trusted comment)
//
// Each file is a line "untrusted comment: ..." and the base64 line; a signature adds a line
// "trusted comment: ..." and the global signature's base64 line. A key id is shown as minisign
// shows it: 16 hexadecimal digits, its bytes read as a little-endian number.

#include <array>
#include <cstdint>
#include <string>

struct ReleaseKey {
    std::array<uint8_t, 8> keyId{};
    std::array<uint8_t, 32> publicKey{};
    std::array<uint8_t, 64> secretKey{};  // zero in a public key alone
};

// A release signature of a message, its four parts as the signature file holds them.
struct ReleaseSignature {
    std::string publicKey;        // the signer's public key line (base64), for the verifier
    std::string signature;        // base64("ED" || key id || signature)
    std::string trustedComment;   // signed with the signature
    std::string globalSignature;  // base64
};

// A new key pair from the system's random source. False when libsodium cannot start.
bool GenerateReleaseKey(ReleaseKey& key);

// The key id as minisign shows it: "1A2B3C4D5E6F7081".
std::string KeyIdText(const std::array<uint8_t, 8>& keyId);

// The public key's base64 line, and its file: the comment line naming the key id, then that line.
std::string PublicKeyLine(const ReleaseKey& key);
std::string PublicKeyFileText(const ReleaseKey& key);
// The secret key's file, not encrypted (it is kept by its file's mode, 0600).
std::string SecretKeyFileText(const ReleaseKey& key);

// `text` read as a secret key file. False with `why` set when it is none, is encrypted, or its
// checksum does not hold.
bool ParseSecretKey(const std::string& text, ReleaseKey& key, std::string& why);
// `text` read as a public key: a key file's text, or its base64 line alone. False with `why`.
bool ParsePublicKey(const std::string& text, ReleaseKey& key, std::string& why);

// Signs `message` with `key` (a secret key), the trusted comment `trustedComment` (one line)
// signed with it.
ReleaseSignature SignMessage(const ReleaseKey& key, const std::string& message, const std::string& trustedComment);

// Whether `signature` is one of `message` by the key it names (its publicKey), its trusted
// comment included. False with `why` set to what does not hold. `signer`, when given, gets
// the key id of the public key.
bool VerifySignature(const ReleaseSignature& signature, const std::string& message, std::string& why,
                     std::string* signer = nullptr);

// The signature as a minisign signature file, for `minisign -V` over the same message.
std::string SignatureFileText(const ReleaseSignature& signature);
