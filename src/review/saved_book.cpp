/*
 * Turns a review book into JSON and back, and keeps it as a file whose path follows from the
 * book's lane and id. Saving encodes the book and hands the text to the private file writer;
 * loading reads the record, decodes it, then checks the content against itself and against its
 * path. Adding a book tries to load first and saves only when no file exists, so an earlier review
 * wins over the new book. Content that fails a check gives one fixed error, while read errors pass
 * through unchanged because adding depends on telling a missing file apart.
 */
#include "review/saved_book.h"

#include "base/encoding.h"
#include "base/json.h"
#include "base/no_throw.h"
#include "ledger/private_file.h"
#include "platform/file.h"
#include "platform/text_path.h"
#include "safeio/safeio.h"

namespace tolvo::review {
namespace {

constexpr std::string_view kInvalidSaved = "invalid saved workbook";

// Appends one name and value pair, both escaped. The first member of each object must pass true,
// or the object would open with a comma.
void member(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  if (!first) out += ',';
  json::AppendString(out, name);
  out += ':';
  json::AppendString(out, value);
}

Error invalid() { return Error(std::string(kInvalidSaved)); }

// readString fills a string member; a member of another type fails, a missing
// or null one leaves the field as it was.
bool readString(const json::Value& obj, std::string_view key, std::string& out) {
  return static_cast<bool>(json::Read(obj, key, out));
}

bool decodeChange(const json::Value& v, Change& c) {
  if (!v.isObject()) return false;
  return readString(v, "At", c.At) && readString(v, "User", c.User) &&
         readString(v, "Action", c.Action) && readString(v, "Row", c.Row) &&
         readString(v, "Reading", c.Reading) && readString(v, "Reason", c.Reason) &&
         readString(v, "Note", c.Note);
}

// Fills the book member by member and stops at the first of a wrong type, so after false the book
// may be half filled and must be dropped, as DecodeBook does.
bool decodeInto(const json::Value& doc, Book& book) {
  if (!doc.isObject()) return false;
  if (!readString(doc, "ID", book.ID) || !readString(doc, "Name", book.Name) ||
      !readString(doc, "Mode", book.Mode)) {
    return false;
  }
  // A missing or null origin is accepted and leaves the link's fields at their defaults.
  if (const json::Value* origin = doc.find("Origin"); origin != nullptr && !origin->isNull()) {
    if (!origin->isObject()) return false;
    Link& o = book.Origin;
    if (!readString(*origin, "Folder", o.Folder) || !readString(*origin, "Sender", o.Sender) ||
        !readString(*origin, "Date", o.Date) || !readString(*origin, "Subject", o.Subject)) {
      return false;
    }
  }
  std::string original64;
  if (!readString(doc, "Original", original64)) return false;
  Result<std::string> original = Base64Decode(original64);
  if (!original) return false;
  book.Original = std::move(*original);
  // Zero can't pass the version check in DecodeBook, which needs at least 1, so a record without a
  // version is refused there.
  book.Version = 0;
  if (!json::Read(doc, "Version", book.Version)) return false;
  if (const json::Value* changes = doc.find("Changes"); changes != nullptr && !changes->isNull()) {
    if (!changes->isArray()) return false;
    book.Changes.reserve(changes->items().size());
    for (const json::Value& item : changes->items()) {
      Change c;
      if (!decodeChange(item, c)) return false;
      book.Changes.push_back(std::move(c));
    }
  }
  return true;
}

}  // namespace

std::string EncodeBook(const Book& book) {
  std::string out;
  // Only an estimate to avoid regrowth: base64 makes 4 characters of every 3 bytes, so 3,000 bytes
  // take 4,000. The 512 covers the fixed members and the rounding, and 256 is allowed per change.
  out.reserve(book.Original.size() / 3 * 4 + 512 + book.Changes.size() * 256);
  out += '{';
  member(out, "ID", book.ID, true);
  member(out, "Name", book.Name);
  member(out, "Mode", book.Mode);
  out += ",\"Origin\":{";
  member(out, "Folder", book.Origin.Folder, true);
  member(out, "Sender", book.Origin.Sender);
  member(out, "Date", book.Origin.Date);
  member(out, "Subject", book.Origin.Subject);
  out += '}';
  // Base64 holds nothing JSON escapes, so the largest member of the file is
  // put in as it is instead of being scanned for escapes.
  out += ",\"Original\":\"";
  out += Base64Encode(book.Original);
  out += '"';
  out += ",\"Version\":";
  out += std::to_string(book.Version);
  out += ",\"Changes\":";
  // The decoder reads null as no changes, so an empty list survives the round trip.
  if (book.Changes.empty()) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < book.Changes.size(); ++i) {
      const Change& c = book.Changes[i];
      if (i > 0) out += ',';
      out += '{';
      member(out, "At", c.At, true);
      member(out, "User", c.User);
      member(out, "Action", c.Action);
      member(out, "Row", c.Row);
      member(out, "Reading", c.Reading);
      member(out, "Reason", c.Reason);
      member(out, "Note", c.Note);
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

Result<Book> DecodeBook(std::string_view plain) {
  Result<json::Value> doc = json::Parse(plain);
  if (!doc) return Fail(invalid());
  Book book;
  if (!decodeInto(*doc, book)) return Fail(invalid());
  // The id is computed again from the decoded bytes, so altered content is refused. A book with
  // two changes must carry version 3.
  if (book.ID != ID(book.Original) ||
      book.Version != static_cast<int64_t>(book.Changes.size()) + 1) {
    return Fail(invalid());
  }
  return book;
}

// load checks the last two parts of this path, so the layout here and the check there must change
// together.
std::filesystem::path Book::Path(const std::filesystem::path& folder) const {
  return folder / platform::PathFromUTF8(Mode) /
         platform::PathFromUTF8(ID + std::string(kSavedSuffix));
}

Status Book::Save(const std::filesystem::path& folder) const {
  return NoThrow("save review",
                 [&] { return ledger::SavePrivate(Path(folder), EncodeBook(*this)); });
}

namespace {

Result<Book> load(const std::filesystem::path& path) {
  Result<std::string> plain = safeio::Read(path);
  if (!plain) return Fail(plain.error());
  Result<Book> book = DecodeBook(*plain);
  if (!book) return book;
  // The file's place is part of its identity: a book copied into the other
  // lane or renamed is not the review saved there.
  std::filesystem::path normal = path.lexically_normal();
  // Normalising first resolves "." and ".." in the path text, so the parent's name is the real
  // lane folder name and not a dot.
  if (normal.filename().string() != book->ID + std::string(kSavedSuffix) ||
      normal.parent_path().filename().string() != book->Mode) {
    return Fail(invalid());
  }
  return book;
}

}  // namespace

Result<Book> Load(const std::filesystem::path& path) {
  return NoThrow("load review", [&] { return load(path); });
}

Result<Added> Add(const std::filesystem::path& folder, const Book& book) {
  Result<Book> saved = Load(book.Path(folder));
  if (saved) return Added{std::move(*saved), true};
  // Only a missing file may lead to a save. Going on after another error could overwrite a review
  // that exists but can't be read just now.
  if (!IsNotExist(saved.error())) return Fail(saved.error());
  Status st = book.Save(folder);
  // A file that was put in place but not flushed counts as added; its error travels in Unflushed
  // instead of failing the call.
  if (!st && !platform::IsReplacedNotFlushed(st.error())) return Fail(st.error());
  Added added{book, false, std::nullopt};
  if (!st) added.Unflushed = st.error();
  return added;
}

}  // namespace tolvo::review
