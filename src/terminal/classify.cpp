/*
 * Decides from a captured terminal screen whether it is one of a few known states, and refuses
 * everything else. ClassifyScreen first rules out blocked input, a blocked window and a short
 * capture, then has Classify match the program id in the title to the lane. After that it reads
 * the fields and tests the layouts in a fixed order. Each outcome is a ScreenCheck that pairs the
 * observation with a status, and an accepted state comes only from verified.
 */
#include "terminal/classify.h"

#include <re2/re2.h>

#include "base/quote.h"
#include "base/strings.h"
#include "base/unicode_case.h"
#include "base/utf8.h"

namespace tolvo::terminal {
namespace {

// The patterns, compiled once on first use and never changed after.
struct Patterns {
  RE2 title{R"((?i)\bRK4(17|82)P\b)"};
  // In RE2 a dot does not match a newline by default, so the gaps between the three labels cannot
  // run across rows of the joined text.
  RE2 lookupLayout{R"((?i)Service\s+type\.{2,}.*Meter\s+number.*Month\.{2,})"};
  RE2 f7{R"((?i)F7\s*=\s*Meter\s+readings)"};
  RE2 f9{R"((?i)F9\s*=\s*All\s+the\s+meters)"};
  RE2 serviceType{R"((?i)Service\s+type\.{2,}\s*([A-Za-z0-9]+))"};
  RE2 meterNumber{R"((?i)Meter\s+number\.{2,}\s*([A-Za-z0-9-]+))"};
  RE2 accountNumber{R"((?i)Account\s+number\.{2,}\s*([A-Za-z0-9-]+))"};
  RE2 newReading{R"((?i)New\s+reading\.{2,}\s*([0-9]+(?:\.[0-9]+)?))"};
  RE2 reason{R"((?i)Reason\.{2,}\s*([A-Za-z0-9]+))"};
  RE2 month{R"((?i)Month\.{2,}\s*([0-9]+))"};
};

// A function-local static is initialised once even when several threads arrive together, and the
// const reference lets them share the patterns.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

constexpr std::string_view kRK482PSource =
    "owner statement (RK482P matches RK417P layout; no separate RK482P screenshot)";
constexpr std::string_view kRK417PSource = "saved RK417P screenshots";

// standsAlone: the text around a match holds no letter or digit of any
// script right before or after it. RE2's \b knows only ASCII word
// characters, so "\xc3\xa4RK417P" would otherwise count as the program.
bool standsAlone(std::string_view text, std::string_view match) {
  const size_t start = static_cast<size_t>(match.data() - text.data());
  const size_t end = start + match.size();
  if (start > 0 && IsWordRune(DecodeLastRune(text.substr(0, start)).value)) return false;
  return end >= text.size() || !IsWordRune(DecodeRune(text, end).value);
}

// titleMatches are the program ids of the title: every non-overlapping match
// of the title pattern in the upper-cased title that stands alone, searched in
// the full text each time so word boundaries see the characters before it.
std::vector<std::string> titleMatches(std::string_view title) {
  // Upper case lets the ids compare equal to those of ExpectedProgram, so "rk417p" in a title
  // counts as RK417P.
  const std::string upper = ToUpperUnicode(title);
  const RE2& re = patterns().title;
  std::vector<std::string> out;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= upper.size() && re.Match(re2::StringPiece(upper.data(), upper.size()), pos,
                                         upper.size(), RE2::UNANCHORED, &match, 1)) {
    std::string_view m(match.data(), match.size());
    // Copied into a string because the view points into upper, which ends with this function.
    if (standsAlone(upper, m)) out.emplace_back(m);
    size_t end = static_cast<size_t>(match.data() - upper.data()) + match.size();
    // The search resumes right after a match; the extra step would keep an empty match from being
    // found forever.
    pos = match.empty() ? end + 1 : end;
  }
  return out;
}

bool found(const RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

// The first capture group of the first match, trimmed; empty without a match.
std::string field(const RE2& re, std::string_view text) {
  // The group only points into text, so the result is copied out before it is returned.
  re2::StringPiece group;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &group)) return "";
  return std::string(TrimSpace(std::string_view(group.data(), group.size())));
}

// Joins rows from (zero-based) up to but not including to, with newlines between them. An end
// beyond the last row is cut off.
std::string joinRows(const std::vector<std::string>& rows, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < rows.size(); ++i) {
    if (i > from) out += '\n';
    out += rows[i];
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Puts the same text in the observation and in the error. State is left as the caller set it, so a
// blocked state has to be assigned before the call.
ScreenCheck refused(Observation obs, std::string summary) {
  obs.Summary = summary;
  return ScreenCheck{std::move(obs), Fail(std::move(summary))};
}

// The one place here that sets EvidenceVerified, so no refused screen carries it.
ScreenCheck verified(Observation obs, ScreenState state, std::string summary) {
  obs.State = state;
  obs.EvidenceVerified = true;
  obs.Summary = std::move(summary);
  return ScreenCheck{std::move(obs), OK()};
}

}  // namespace

// The lane names are matched exactly, including case. The empty result for any other name is what
// Classify reports as an unknown lane.
std::string_view ExpectedProgram(std::string_view lane) {
  if (lane == "TEST") return "RK417P";
  if (lane == "FINAL") return "RK482P";
  return "";
}

Result<std::string> Classify(std::string_view title, std::string_view lane) {
  std::vector<std::string> matches = titleMatches(title);
  // Two ids are refused even when they are equal: "RK417P RK417P" gives two matches, and so does
  // an id of each program.
  if (matches.size() != 1) return Fail("unrecognized or ambiguous program title");
  std::string_view expected = ExpectedProgram(lane);
  if (expected.empty()) return Fail(Str("unknown lane ", Quote(lane)));
  if (matches[0] != expected)
    return Fail(Str("screen ", matches[0], " differs from ", lane, " lane"));
  return matches[0];
}

ScreenCheck ClassifyScreen(const std::vector<std::string>& rows, bool inputInhibited,
                           int64_t inhibitReason, bool windowBlocked, std::string_view lane) {
  Observation obs;
  // Inhibited input is tested before the window, so it is the state reported when both apply.
  if (inputInhibited) {
    obs.State = ScreenState::BlockedInputInhibited;
    return refused(std::move(obs),
                   Str("Blocked: terminal input inhibited (OIA code ", inhibitReason, ")."));
  }
  if (windowBlocked) {
    obs.State = ScreenState::BlockedModalOrWindow;
    return refused(std::move(obs),
                   "Blocked: PCOMM window is disabled or obscured by a modal dialog.");
  }
  // The code below reads rows[0], rows[1] and rows[23] without further checks and relies on this
  // return.
  if (rows.size() < 24) {
    obs.Summary = "Incomplete screen capture (expected at least 24 rows).";
    return ScreenCheck{std::move(obs), Fail("incomplete 24x80 screen capture")};
  }
  // The title is taken from the first two rows; the newline keeps the end of one from running into
  // the start of the other.
  auto program = Classify(Str(rows[0], "\n", rows[1]), lane);
  if (!program) {
    obs.Summary = program.error().message();
    return ScreenCheck{std::move(obs), Fail(program.error())};
  }

  const Patterns& p = patterns();
  const std::string whole = joinRows(rows, 0, rows.size());
  // Rows 21 to 24 hold the function-key legend and the status line on every
  // supported geometry, also on screens taller than 24 rows.
  const std::string bottom = joinRows(rows, 20, 24);
  // Row 24 is the status line. Trimming turns a row of blanks into an empty status, which three of
  // the four accepted states require.
  const std::string status(TrimSpace(rows[23]));
  const bool layout = found(p.lookupLayout, bottom);
  const bool functionKeys = found(p.f7, bottom) || found(p.f9, bottom);
  const std::string wholeLower = ToLowerASCII(whole);
  const bool editFields =
      contains(wholeLower, "account number") && contains(wholeLower, "new reading");
  const std::string statusLower = ToLowerASCII(status);
  const bool confirmation =
      contains(statusLower, "data updated") || contains(statusLower, "press enter to continue");

  // The fields are filled before the state is decided, so a refusal further down still carries
  // what was read.
  obs.Program = *program;
  obs.EvidenceSource = std::string(obs.Program == "RK482P" ? kRK482PSource : kRK417PSource);
  obs.StatusMessage = status;
  obs.ServiceType = field(p.serviceType, whole);
  obs.MeterNumber = field(p.meterNumber, whole);
  obs.AccountNumber = field(p.accountNumber, whole);
  obs.NewReading = field(p.newReading, whole);
  obs.Reason = field(p.reason, whole);
  // Searched in the bottom rows only, so a month label higher up the screen is not picked up.
  obs.LookupMonth = field(p.month, bottom);

  // Each summary is built before the observation is handed on: it reads from it.
  const std::string id = obs.Program;
  std::string summary;
  // Comes first so that a status reporting an update is named as such in the refusal, not as a
  // general unknown message.
  if (confirmation) {
    summary = Str(id, " shows unverified confirmation text (", Quote(status),
                  "); no confirmation screenshot exists (blocked).");
    return refused(std::move(obs), std::move(summary));
  }
  // Tested before the edit state because a screen can satisfy both; with edit fields, a legend and
  // the lookup layout present, it counts as the meter prompt.
  if (editFields && functionKeys && status.empty()) {
    summary = Str(id, " F7/F9 meter prompt active (F7=Meter readings / F9=All the meters). ",
                  "Read-only check complete.");
    return verified(std::move(obs), ScreenState::F7MeterPrompt, std::move(summary));
  }
  if (editFields && layout && status.empty()) {
    summary = Str(id, " edit screen loaded (account ", obs.AccountNumber, ", meter ",
                  obs.MeterNumber, "). Read-only check complete.");
    return verified(std::move(obs), ScreenState::EditLoaded, std::move(summary));
  }
  // The whole trimmed status has to equal the text apart from case. "INVALID TYPE" passes, while
  // the same words followed by more text fall through to the refusal.
  if (!editFields && layout && EqualFoldASCII(status, "Invalid type")) {
    summary =
        Str(id, " lookup error on status line: ", Quote(status), ". Read-only check complete.");
    return verified(std::move(obs), ScreenState::LookupError, std::move(summary));
  }
  if (!editFields && layout && status.empty()) {
    summary = Str(id, " lookup prompt ready. Read-only check complete.");
    return verified(std::move(obs), ScreenState::LookupReady, std::move(summary));
  }
  if (status.empty()) {
    summary = Str(id, " title matched, but screen layout is unrecognized or unverified ",
                  "(live entry blocked).");
  } else {
    summary =
        Str(id, " has unverified status-line message (", Quote(status), "); screen state blocked.");
  }
  // Whatever matched no branch ends here as a refusal, so a new screen stays blocked until it gets
  // a branch of its own.
  return refused(std::move(obs), std::move(summary));
}

}  // namespace tolvo::terminal
