// The examples of docs/formats.md are the program's own bytes: each one is
// decoded and encoded again with the program's encoders and must come out
// byte for byte as written, so the page cannot drift from the code. An
// example marked "<!-- example NAME -->" is the fenced block after it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/encoding.h"
#include "base/json.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "ledger/private_file.h"
#include "ledger/records.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"
#include "review/saved_book.h"
#include "safeio/safeio.h"
#include "terminal/snapshot.h"
#include "testing/scratch_dir.h"
#include "update/manifest.h"

namespace tolvo {
namespace {

std::string example(const std::string& name) {
  std::ifstream in(TOLVO_FORMATS_DOC, std::ios::binary);
  std::stringstream doc;
  doc << in.rdbuf();
  const std::string text = doc.str();
  const std::string marker = "<!-- example " + name + " -->";
  size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  at = text.find("```", at);
  if (at == std::string::npos) return "";
  at = text.find('\n', at) + 1;
  const size_t end = text.find("\n```", at);
  if (end == std::string::npos) return "";
  return text.substr(at, end - at);
}

std::string hexBytes(std::string text) {
  std::erase(text, ' ');
  auto bytes = HexDecode(text);
  return bytes ? *bytes : "";
}

TEST(FormatsExamples, JSONDocumentsAreTheEncodersBytes) {
  struct Case {
    const char* name;
    std::string (*reencode)(const std::string& text);
    const char* finalByte;  // what the file has after the example block
  };
  const Case cases[] = {
      {"preview",
       [](const std::string& text) {
         auto p = ledger::ParsePreview(text);
         return p ? json::Encode(ledger::ToJSON(*p)) : "decode: " + p.error().message();
       },
       ""},
      {"state",
       [](const std::string& text) {
         auto v = json::Parse(text);
         if (!v) return "parse: " + v.error().message();
         auto s = ledger::StateFromJSON(*v);
         return s ? json::EncodeIndent(ledger::ToJSON(*s)) : "decode: " + s.error().message();
       },
       "\n"},
      {"receipts",
       [](const std::string& text) {
         auto v = json::Parse(text);
         if (!v) return "parse: " + v.error().message();
         auto r = ledger::ReceiptsFromJSON(*v);
         return r ? json::EncodeIndent(ledger::ToJSON(r->Store)) : "decode: " + r.error().message();
       },
       "\n"},
      {"saved-book",
       [](const std::string& text) {
         auto b = review::DecodeBook(text);
         return b ? review::EncodeBook(*b) : "decode: " + b.error().message();
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = example(c.name);
    ASSERT_FALSE(text.empty()) << "no example " << c.name << " in " << TOLVO_FORMATS_DOC;
    EXPECT_EQ(c.reencode(text), text + c.finalByte);
  }
}

// The preview is one the ledger accepts, the state is that preview imported
// and partly run, and the two store documents load together as a store.
TEST(FormatsExamples, StoreDocumentsAreAValidStoreOfThePreview) {
  auto preview = ledger::ParsePreview(example("preview"));
  ASSERT_TRUE(preview.has_value());
  EXPECT_TRUE(ledger::ValidatePreview(*preview).has_value());
  auto stateDoc = json::Parse(example("state"));
  ASSERT_TRUE(stateDoc.has_value());
  auto state = ledger::StateFromJSON(*stateDoc);
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->Runs.size(), 1u);
  EXPECT_EQ(state->Runs[0].Fingerprint, ledger::fingerprint(*preview));
  EXPECT_EQ(state->Runs[0].Manifest, preview->Rows);

  testing::ScratchDir dir;
  testing::UserHome home(dir.path());
  const std::filesystem::path folder = dir / "simulation" / "TEST";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ledger::kIdentityFile, std::ios::binary) << state->StoreID;
  ASSERT_TRUE(ledger::SavePrivate(folder / ledger::kStateFile, example("state") + "\n"));
  ASSERT_TRUE(ledger::SavePrivate(folder / ledger::kReceiptsFile, example("receipts") + "\n"));
  auto snap = ledger::NewStore(folder).Snapshot();
  ASSERT_TRUE(snap.has_value()) << snap.error().message();
  EXPECT_EQ(snap->State, *state);
}

// AES-256-GCM with the layout the page gives: version byte, nonce, sealed
// text, tag, with the version byte and the marker authenticated.
std::string sealAsDocumented(const std::string& key, const std::string& nonce,
                             const std::string& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  std::string out(plain.size() + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  const std::string aad = std::string("\x01") + std::string(safeio::kMarker);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u(key), u(nonce));
  EVP_EncryptUpdate(ctx.get(), nullptr, &len, u(aad), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(ctx.get(), o, &len, u(plain), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), o + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + plain.size());
  return std::string(safeio::kMarker) + '\x01' + nonce + out;
}

TEST(FormatsExamples, ProtectedRecordLayout) {
  const std::string record = hexBytes(example("protected-record"));
  ASSERT_EQ(record.size(), 46u);
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  const std::string nonce = record.substr(10, 12);
  const std::string plain = "{\"a\":1}\n";
  EXPECT_EQ(sealAsDocumented(key, nonce, plain), record);

  // The program reads the example with that key, and what it writes itself
  // has the same layout under its own nonce.
  testing::ScratchDir dir;
  testing::UserHome home(dir.path());
  const std::filesystem::path keyFolder = dir / "config" / "tolvo-v5";
  std::filesystem::create_directories(keyFolder);
  ::chmod(keyFolder.c_str(), 0700);
  std::ofstream(keyFolder / "user.key", std::ios::binary) << key;
  ::chmod((keyFolder / "user.key").c_str(), 0600);
  auto read = safeio::Unprotect(record);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, plain);
  auto written = safeio::Protect(plain);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(*written, sealAsDocumented(key, written->substr(10, 12), plain));
}

// The two documents the program only reads: the payload an update's
// signature covers, and a capture child's snapshot line.
TEST(FormatsExamples, SigningPayloadAndSnapshot) {
  update::Manifest m;
  m.Build = 50002;
  m.OS = "windows";
  m.Arch = "amd64";
  m.Size = 1048576;
  m.SHA256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  EXPECT_EQ(update::SigningPayload(m), example("signing-payload"));

  auto snap = terminal::DecodeSnapshot(example("snapshot"));
  ASSERT_TRUE(snap.has_value()) << snap.error().message();
  EXPECT_EQ(snap->Rows, (std::vector<std::string>{" RK417P   METER READING ENTRY   TEST", ""}));
  EXPECT_EQ(snap->CursorRow, 20);
  EXPECT_EQ(snap->CursorCol, 7);
  EXPECT_FALSE(snap->InputInhibited);
  EXPECT_EQ(snap->InhibitReason, 0);
  EXPECT_FALSE(snap->WindowBlocked);
}

}  // namespace
}  // namespace tolvo
