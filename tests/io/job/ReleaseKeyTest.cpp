// Release keys and signatures in minisign's formats: a key file read back is the same key, a
// damaged one is refused, and a signature holds only for its message, its comment and its key.

#include <gtest/gtest.h>
#include <sodium.h>
#include <string>

#include "job/ReleaseKey.h"

namespace {

TEST(ReleaseKey, KeyFilesReadBackAndDamageIsFound)
{
    ReleaseKey key;
    ASSERT_TRUE(GenerateReleaseKey(key));
    const std::string secret = SecretKeyFileText(key);
    EXPECT_EQ(secret.rfind("untrusted comment: ", 0), 0u);
    ReleaseKey read;
    std::string why;
    ASSERT_TRUE(ParseSecretKey(secret, read, why)) << why;
    EXPECT_EQ(read.keyId, key.keyId);
    EXPECT_EQ(read.secretKey, key.secretKey);
    EXPECT_EQ(read.publicKey, key.publicKey);

    // The public key line: "Ed", the key id and the key, in base64 ("RW" for "Ed").
    const std::string line = PublicKeyLine(key);
    EXPECT_EQ(line.size(), 56u);
    EXPECT_EQ(line.substr(0, 2), "RW");
    ReleaseKey pub;
    ASSERT_TRUE(ParsePublicKey(PublicKeyFileText(key), pub, why)) << why;
    EXPECT_EQ(pub.publicKey, key.publicKey);
    ASSERT_TRUE(ParsePublicKey(line, pub, why)) << why;
    EXPECT_NE(PublicKeyFileText(key).find(KeyIdText(key.keyId)), std::string::npos);

    // One character of the base64 changed in the secret key: its checksum no longer holds.
    std::string damaged = secret;
    const std::size_t at = damaged.find('\n') + 120;
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ParseSecretKey(damaged, read, why));
    EXPECT_FALSE(ParseSecretKey(PublicKeyFileText(key), read, why)) << "a public key is no secret key";
}

TEST(ReleaseKey, KeyIdIsShownAsALittleEndianNumber)
{
    EXPECT_EQ(KeyIdText({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xAB}), "AB07060504030201");
}

TEST(ReleaseKey, ASignatureHoldsOnlyForItsMessageCommentAndKey)
{
    ReleaseKey key, other;
    ASSERT_TRUE(GenerateReleaseKey(key));
    ASSERT_TRUE(GenerateReleaseKey(other));
    const std::string message = R"({"name":"UPS-3K"})";
    const ReleaseSignature signature = SignMessage(key, message, "timestamp:1 job:1a2b3c4d");
    std::string why, signer;
    ASSERT_TRUE(VerifySignature(signature, message, why, &signer)) << why;
    EXPECT_EQ(signer, KeyIdText(key.keyId));

    // The signature is Ed25519 over the BLAKE2b-512 of the message, as minisign's "ED" ones.
    unsigned char hash[64];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    unsigned char bytes[74];
    size_t length = 0;
    ASSERT_EQ(sodium_base642bin(bytes, sizeof bytes, signature.signature.data(), signature.signature.size(), nullptr,
                                &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(length, 74u);
    EXPECT_EQ(bytes[0], 'E');
    EXPECT_EQ(bytes[1], 'D');
    EXPECT_EQ(crypto_sign_verify_detached(bytes + 10, hash, sizeof hash, key.publicKey.data()), 0);

    EXPECT_FALSE(VerifySignature(signature, message + " ", why)) << "another message";
    ReleaseSignature comment = signature;
    comment.trustedComment += "x";
    EXPECT_FALSE(VerifySignature(comment, message, why)) << "another trusted comment";
    ReleaseSignature otherKey = signature;
    otherKey.publicKey = PublicKeyLine(other);
    EXPECT_FALSE(VerifySignature(otherKey, message, why)) << "named another key";
    ReleaseSignature resigned = SignMessage(other, message + " ", signature.trustedComment);
    resigned.publicKey = signature.publicKey;
    EXPECT_FALSE(VerifySignature(resigned, message + " ", why)) << "made with another key than it names";

    const std::string file = SignatureFileText(signature);
    EXPECT_EQ(file, "untrusted comment: signature from minisign secret key\n" + signature.signature +
                        "\ntrusted comment: timestamp:1 job:1a2b3c4d\n" + signature.globalSignature + "\n");
}

}  // namespace
