/*
 * Checks how a manifest signature is accepted or refused: a hex public key is parsed, a base64
 * signature is decoded, and the two are verified against the exact manifest bytes. Signatures come
 * from the publishing side's sign_base64 and keys from generate_signing_key, so signer and
 * verifier must agree on both formats. Keys are made anew in each test that needs one, and only
 * the manifest text is shared. Errors are compared by their opening words where a detail may
 * follow, and in full for verification.
 */
#include "patcher/signature.h"

#include <gtest/gtest.h>

#include "patcher/hashing.h"
#include "publish/release_keys.h"

namespace launcher::patcher {
using namespace launcher::publish;
namespace {

// The final line feed matters to the "one byte changed" row below. It keeps the text up to the
// last byte and puts a space there, so the length stays the same and only the content differs.
const std::string kManifest = "{\n  \"version\": \"1\",\n  \"base_url\": \"\",\n  \"files\": []\n}\n";

// The rows follow the order of the checks: length, then hex digits, then whether the bytes are an
// acceptable curve point. Length is counted in bytes, so 62 digits and one two-byte letter make
// 64, pass the first check and fail on the second.
TEST(ParsePublicKey, LengthHexAndPointChecks) {
  const auto good = public_key_hex(generate_signing_key());
  const std::string length_msg = "Публичный ключ должен быть 64-символьной hex-строкой (32 байта), получено ";
  const struct {
    std::string key;
    std::string error;  // empty: accepted
  } cases[] = {
      {good, ""},
      {[&] {
         std::string up = good;
         // toupper is undefined for negative values, which a plain char may hold, hence the cast
         // to unsigned char first.
         for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return up;
       }(),
       ""},
      {good.substr(0, 63), length_msg + "63 символов"},
      {good + "0", length_msg + "65 символов"},
      {"", length_msg + "0 символов"},
      {good.substr(0, 62) + "zz", "Некорректный hex в публичном ключе"},
      {good.substr(0, 62) + "\xd0\xaf", "Некорректный hex в публичном ключе"},  // 2-byte letter: 64 bytes
      {"zz" + good.substr(2), "Некорректный hex в публичном ключе"},
      {std::string(good).replace(31, 1, " "), "Некорректный hex в публичном ключе"},  // an odd digit out
      {std::string(good).replace(30, 2, ": "), "Некорректный hex в публичном ключе"},
      // The identity point (small order) and an encoding that is no curve point.
      {"0100000000000000000000000000000000000000000000000000000000000000", "Некорректный публичный ключ: "},
      {"0200000000000000000000000000000000000000000000000000000000000000", "Некорректный публичный ключ: "},
  };
  for (const auto& c : cases) {
    const auto r = parse_public_key(c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.key;
    } else {
      // ASSERT leaves the test here, so error() is not read from a result that holds a key.
      ASSERT_FALSE(r.has_value()) << c.key;
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    }
  }
}

// Ties to_hex and parse_public_key together: what one writes the other must read back to the same
// bytes.
TEST(HexText, KeyBytesRoundTripInEitherCase) {
  PublicKey bytes{};
  const std::uint8_t head[] = {0x00, 0xff, 0x7f, 0xa0, 0x0b, 0xc2};
  std::copy(std::begin(head), std::end(head), bytes.begin());
  // Six bytes give 12 digits and the remaining 26 zero bytes give 52, 64 in all. The bytes 0x00
  // and 0x0b show that a leading zero digit is kept.
  EXPECT_EQ(to_hex(bytes), "00ff7fa00bc2" + std::string(52, '0'));
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>{}), "");
  const auto key = generate_signing_key();
  const std::string lower = public_key_hex(key);
  std::string upper = lower;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& text : {lower, upper}) {
    const auto parsed = parse_public_key(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_TRUE(std::equal(parsed->begin(), parsed->end(), key.public_key.begin())) << text;
    // Output is lower case whatever the input was, so the upper-case key comes back as `lower`.
    EXPECT_EQ(to_hex(*parsed), lower);
  }
}

// Two kinds of refusal are kept apart. Text that is not strict base64, such as one with a blank
// inside or data after the padding, fails in decoding. Text that decodes to the wrong length fails
// as a signature: "AAAA" is valid base64 but yields 3 bytes, not 64.
TEST(DecodeSignature, StrictBase64Of64Bytes) {
  const auto key = generate_signing_key();
  const auto sig = sign_base64(key, kManifest);
  EXPECT_TRUE(decode_signature(sig).has_value());
  const struct {
    std::string text;
    std::string error_prefix;
  } bad[] = {
      {"@@@@", "Ошибка декодирования подписи (base64): "},
      {sig.substr(0, 10) + " " + sig.substr(10), "Ошибка декодирования подписи (base64): "},
      {"AAAA", "Некорректная подпись: "},
      {std::string(88, 'A'), "Некорректная подпись: "},           // 66 bytes
      {sig + "AAAA", "Ошибка декодирования подписи (base64): "},  // data after the padding
  };
  for (const auto& b : bad) {
    const auto r = decode_signature(b.text);
    ASSERT_FALSE(r.has_value()) << b.text;
    EXPECT_TRUE(r.error().starts_with(b.error_prefix)) << r.error();
  }
}

// Blanks around the key and a line feed after the signature are tolerated, but the manifest is
// taken byte for byte: one added space or other line ends make the signature invalid.
TEST(VerifyManifestSignature, ExactBytesOnly) {
  const auto key = generate_signing_key();
  const auto pub = public_key_hex(key);
  const auto sig = sign_base64(key, kManifest);
  const std::string invalid = "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.";
  // Builds the manifest as it would look with CR LF line ends: "{\n" becomes "{\r\n". The JSON
  // means the same, yet the signed bytes differ.
  std::string crlf;
  for (char c : kManifest) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto other = generate_signing_key();
  const struct {
    std::string name;
    std::string bytes;
    // nullopt stands for a manifest without a signature, which has its own message, distinct from
    // that of an invalid one.
    std::optional<std::string> sig;
    std::string key;
    std::string error;  // empty: verifies
  } cases[] = {
      {"as signed", kManifest, sig, pub, ""},
      {"signature with trailing newline", kManifest, sig + "\n", pub, ""},
      {"key with blanks around it", kManifest, sig, "  " + pub + "\t\n", ""},
      {"one added space", kManifest + " ", sig, pub, invalid},
      {"CR LF line ends", crlf, sig, pub, invalid},
      {"one byte changed", "{" + kManifest.substr(1, kManifest.size() - 2) + " ", sig, pub, invalid},
      {"another key", kManifest, sig, public_key_hex(other), invalid},
      {"no signature", kManifest, std::nullopt, pub,
       "Подпись манифеста (manifest.sig) не найдена, но проверка включена"},
      {"short key", kManifest, sig, pub.substr(1),
       "Публичный ключ должен быть 64-символьной hex-строкой (32 байта), получено 63 символов"},
  };
  for (const auto& c : cases) {
    const auto r = verify_manifest_signature(c.bytes, c.sig, c.key);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

// Alters the second half of a valid signature, the number S, by adding the group order, then
// encodes it again. The text is still well-formed base64 of 64 bytes, so the refusal has to come
// from verification itself.
TEST(VerifyManifestSignature, NonCanonicalSignatureIsRejected) {
  const auto key = generate_signing_key();
  auto sig = decode_signature(sign_base64(key, kManifest));
  ASSERT_TRUE(sig.has_value());
  // S + L (the group order) verifies under lax rules only.
  static const std::uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  // Adds two 32-byte numbers stored lowest byte first. A byte sum is at most 255 + 255 + 1 = 511,
  // so the carry is 0 or 1: 0xf0 + 0xed = 0x1dd stores 0xdd and carries 1. S is below the group
  // order, so the sum fits in 32 bytes and no carry is left over.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned v = (*sig)[32 + i] + kL[i] + carry;
    (*sig)[32 + i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // 64 bytes are 21 groups of three and one byte over. At i = 63 that byte gives two characters
  // and "==", 88 characters in total.
  for (std::size_t i = 0; i < 64; i += 3) {
    // Bytes past the end count as 0, which keeps the indexes within the 64 bytes.
    const unsigned b0 = (*sig)[i], b1 = i + 1 < 64 ? (*sig)[i + 1] : 0, b2 = i + 2 < 64 ? (*sig)[i + 2] : 0;
    text += kB64[b0 >> 2];
    text += kB64[((b0 & 3) << 4) | (b1 >> 4)];
    text += i + 1 < 64 ? kB64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    text += i + 2 < 64 ? kB64[b2 & 63] : '=';
  }
  const auto r = verify_manifest_signature(kManifest, text, public_key_hex(key));
  ASSERT_FALSE(r.has_value());
  // The message is the one for a changed manifest, not the decoding error, which shows that the
  // re-encoded text got as far as verification.
  EXPECT_EQ(r.error(), "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.");
}

}  // namespace
}  // namespace launcher::patcher
