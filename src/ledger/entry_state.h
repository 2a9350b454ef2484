// The state of one ledger entry, and the only moves between states.
//
//   State       What it means and the invariant it carries
//   ---------   ---------------------------------------------------------------
//   (new)       An entry not yet admitted: the default value, with no text.
//   READY       Waiting to be posted. No IntentID.
//   HELD        Not to be posted until someone acts. HoldReason is set. With an
//               IntentID it is an attempt in flight whose outcome is uncertain
//               (HoldReason kHoldInFlight, IntentWrittenAt set).
//   COMMITTED   Posted, with a verified receipt. IntentID is set and
//               VerifiedReceiptID equals it; CommittedAt is the receipt's
//               time. Final: no move leaves it.
//   unknown     Text read from a document that names no state. It keeps its
//               text, so the document re-serialises byte for byte; it never
//               satisfies an invariant (verification refuses the store) and no
//               move enters or leaves it.
//
//   Move          From                     To
//   -----------   ----------------------   ---------------------------------
//   Admit         (new)                    READY
//   Hold          READY                    HELD with a review reason
//   Intend        READY                    HELD in flight
//   Commit        HELD in flight           COMMITTED, from the verified receipt
//   ClearIntent   HELD in flight           READY; the attempt's time is kept
//   Requeue       HELD, not in flight      READY; the conflicts acknowledged
//
// Every change of an entry's state goes through one of the moves below; each
// refuses (returns false and changes nothing) when the entry is not in the
// state its move leaves, and sets the fields the new state carries.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tolvo::ledger {

struct LedgerEntry;
struct SimulatedReceipt;

// The texts of the states, as the documents write them.
// Waiting to be posted.
inline constexpr std::string_view kReady = "READY";
// Not to be posted until someone acts; with an IntentID it is an attempt in
// flight whose outcome is uncertain.
inline constexpr std::string_view kHeld = "HELD";
// Posted, with a verified receipt. Final.
inline constexpr std::string_view kCommitted = "COMMITTED";

class EntryState {
 public:
  enum class Kind : uint8_t { Unknown, Ready, Held, Committed };

  // The state of an entry not yet admitted (an unknown state with no text).
  EntryState() = default;
  // FromText is the state a document names: one of the three texts exactly,
  // else an unknown state keeping the text. For decoding, and for tests that
  // write documents by hand; the ledger itself changes states by the moves.
  static EntryState FromText(std::string_view text);

  Kind kind() const { return kind_; }
  // The text a document writes for the state.
  std::string_view text() const;

  bool operator==(const EntryState&) const = default;
  friend bool operator==(const EntryState& s, std::string_view text) { return s.text() == text; }

 private:
  friend bool Admit(LedgerEntry& e);
  friend bool Hold(LedgerEntry& e, std::string_view reason);
  friend bool Intend(LedgerEntry& e, std::string intentID, std::string writtenAt);
  friend bool Commit(LedgerEntry& e, const SimulatedReceipt& receipt, bool reconciled);
  friend bool ClearIntent(LedgerEntry& e);
  friend bool Requeue(LedgerEntry& e);

  explicit EntryState(Kind k) : kind_(k) {}

  Kind kind_ = Kind::Unknown;
  std::string unknown_;  // the text of an unknown state
};

std::ostream& operator<<(std::ostream& out, const EntryState& s);

// The moves of the table above.
[[nodiscard]] bool Admit(LedgerEntry& e);
[[nodiscard]] bool Hold(LedgerEntry& e, std::string_view reason);
[[nodiscard]] bool Intend(LedgerEntry& e, std::string intentID, std::string writtenAt);
// Commit takes the receipt's intent and time; `reconciled` marks a commit
// made by Reconcile rather than by the run that wrote the receipt.
[[nodiscard]] bool Commit(LedgerEntry& e, const SimulatedReceipt& receipt, bool reconciled);
[[nodiscard]] bool ClearIntent(LedgerEntry& e);
[[nodiscard]] bool Requeue(LedgerEntry& e);

// Fits reports whether the entry carries what its state requires; an unknown
// state never fits.
bool Fits(const LedgerEntry& e);

}  // namespace tolvo::ledger
