// tolvoctl review FILE [--lane TEST|FINAL] [--name NAME]
//   Opens and builds the review of a workbook and prints the book, every
//   line, the preview and the issue summary.
// tolvoctl samples DIR
//   Writes the five built-in sample workbooks into DIR.
#include <fstream>

#include "base/encoding.h"
#include "base/strings.h"
#include "review/book.h"
#include "samples/samples.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

constexpr std::string_view kReviewUsage = "review FILE [--lane TEST|FINAL] [--name NAME]";
constexpr std::string_view kSamplesUsage = "samples DIR";

// readWorkbook reads at most one byte more than a book may hold, so an
// oversized file is refused by Open without being read whole.
Result<std::string> readWorkbook(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return Fail(Error(Str("open ", path.string(), ": no such file or directory"), &kNotExist));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Str("open ", path.string(), ": cannot read file"));
  std::string bytes(static_cast<size_t>(review::kMaxWorkbookBytes) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return Fail(Str("read ", path.string(), ": cannot read file"));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

json::Value reviewJSON(const review::Book& book, const review::View& view) {
  json::Value out = json::Value::Object();
  json::Value b = json::Value::Object();
  b.set("id", book.ID);
  b.set("name", book.Name);
  b.set("mode", book.Mode);
  b.set("version", static_cast<long long>(book.Version));
  out.set("book", std::move(b));
  // A section's header row and its warnings stand once in "sections"; each
  // line names its section ("group") and carries only its own warnings. A
  // header row of hundreds of cells or warnings would otherwise be printed
  // again for each of up to 20,000 lines.
  json::Value sections = json::Value::Array();
  json::Value lines = json::Value::Array();
  const std::string* lastGroup = nullptr;
  for (const review::Line& line : view.Lines) {
    const size_t shared = review::HeaderWarningCount(line);
    if (lastGroup == nullptr || *lastGroup != line.Group) {
      json::Value section = json::Value::Object();
      section.set("id", line.Group);
      section.set("name", line.Section);
      section.set("sheet", line.Sheet);
      section.set("headers", json::Value::Strings(line.Headers));
      section.set("headerWarnings", json::Value::Strings(std::vector<std::string>(
                                        line.Warnings.begin(), line.Warnings.begin() + shared)));
      sections.push(std::move(section));
      lastGroup = &line.Group;
    }
    json::Value item = json::Value::Object();
    const json::Value full = review::ToJSON(line);
    for (const auto& [key, value] : full.members()) {
      if (key == "headers") continue;
      if (key == "warnings") {
        item.set(key, json::Value::Strings(std::vector<std::string>(line.Warnings.begin() + shared,
                                                                    line.Warnings.end())));
      } else {
        item.set(key, value);
      }
    }
    lines.push(std::move(item));
  }
  out.set("sections", std::move(sections));
  out.set("lines", std::move(lines));
  out.set("preview", ledger::ToJSON(view.Preview));
  json::Value causes = json::Value::Array();
  for (const review::CauseGroup& g : view.IssuesByCause()) {
    json::Value c = json::Value::Object();
    c.set("cause", g.Cause);
    c.set("count", static_cast<long long>(g.Count));
    causes.push(std::move(c));
  }
  out.set("issuesByCause", std::move(causes));
  return out;
}

}  // namespace

std::string_view ReviewForms() { return kReviewUsage; }

int CmdReview(std::span<const std::string> args) {
  std::optional<Flags> flags = ParseFlags(args, {"lane", "name"});
  if (!flags || flags->positional.size() != 1) return Usage(kReviewUsage);
  std::filesystem::path file = PathArg(flags->positional[0]);
  std::string lane = flags->get("lane").value_or(std::string(review::kLaneTest));
  std::string name = flags->get("name").value_or(file.filename().string());

  Result<std::string> bytes = readWorkbook(file);
  if (!bytes) return FailWith(bytes.error());
  Result<review::Book> book = review::Open(*bytes, name, lane, review::Link{});
  if (!book) return FailWith(book.error());
  Result<review::View> view = book->Build();
  if (!view) return FailWith(view.error());
  return PrintJSON(reviewJSON(*book, *view));
}

std::string_view SamplesForms() { return kSamplesUsage; }

int CmdSamples(std::span<const std::string> args) {
  std::optional<Flags> flags = ParseFlags(args, {});
  if (!flags || flags->positional.size() != 1) return Usage(kSamplesUsage);
  std::filesystem::path folder = PathArg(flags->positional[0]);
  Status st = samples::WriteAll(folder);
  if (!st) return FailWith(st.error());
  json::Value out = json::Value::Object();
  out.set("folder", folder.string());
  json::Value list = json::Value::Array();
  for (const samples::Sample& s : samples::All()) {
    json::Value item = json::Value::Object();
    item.set("name", s.Name);
    item.set("bytes", static_cast<long long>(s.Bytes.size()));
    item.set("sha256", Sha256Hex(s.Bytes));
    list.push(std::move(item));
  }
  out.set("samples", std::move(list));
  return PrintJSON(out);
}

}  // namespace tolvo::tools
