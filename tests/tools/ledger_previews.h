// Previews of the ledger tests: small documents a store accepts.
#pragma once

#include <string_view>

#include "base/encoding.h"
#include "base/strings.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"

namespace tolvo::testing {

// ThreeRows: three eligible TEST rows of the workbook's bytes; the accounts
// differ for workbook "a" and any other.
inline ledger::Preview ThreeRows(std::string_view workbook) {
  ledger::Preview p;
  p.Operator = "clerk";
  p.Lane = "TEST";
  p.Mode = std::string(ledger::kPreviewMode);
  p.Source = {"march.xlsx", Sha256Hex(workbook)};
  p.Revision = 1;
  for (int i = 0; i < 3; ++i) {
    ledger::PreviewRow r;
    r.SourceCell = Str("Sheet1!F", i + 2);
    r.Account = Str(workbook == "a" ? "1000000" : "2000000", i);
    r.Service = "0301";
    r.Meter = Str("MTR", i);
    r.Period = "2026-11";
    r.Event = "REGULAR";
    r.Reading = Str(5000 + i);
    r.EventKey =
        *ledger::ComputeEventKeyForLane("TEST", r.Account, r.Service, r.Meter, r.Period, r.Event);
    p.Rows.push_back(r);
  }
  p.Counts = {0, 3, 3, 0};
  return p;
}

}  // namespace tolvo::testing
