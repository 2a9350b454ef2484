#include "review/confirm.h"

namespace tolvo::review {

Result<ledger::Preview> Confirm(const View& view, std::string_view operatorName) {
  const ledger::PreviewCounts& counts = view.Preview.Counts;
  // A book whose lines are all excluded still reaches confirmation: what a
  // run of it records is the ledger's business.
  const bool allExcluded = counts.Total >= 1 && counts.Total == counts.Excluded;
  if (view.Preview.Rows.empty() && !allExcluded) {
    return Fail("no eligible rows. Check mappings, corrections or exclusions");
  }
  ledger::Preview copy = view.Preview;
  copy.Operator = std::string(operatorName);
  if (Status valid = ledger::ValidatePreview(copy); !valid) return Fail(valid.error());
  return copy;
}

}  // namespace tolvo::review
