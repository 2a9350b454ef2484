// The ids of the window's controls. They are one namespace: a page only has
// the controls that belong to it, so the command table dispatches on the id
// alone and never asks which page is on screen. Grouped by the page that
// creates them; the numbers are the documented ids and never change.
#pragma once

namespace tolvo::desktop {

enum ControlId : int {
  // Labels and bars that nothing addresses later.
  kNoId = 0,

  // Page frame (pages 1 to 4; the back button also on pages 5 and 6).
  kNavWorkbooks = 1,
  kNavMail = 2,
  kNavTerminal = 3,
  kNavLedger = 4,
  kLaneButton = 5,
  kBackToReview = 7,
  kStatusLine = 99,

  // Review page (page 1).
  kOpenXlsxButton = 10,
  kSavedList = 11,
  kSamplesList = 12,
  kOpenSampleButton = 13,
  kOriginText = 14,
  kReviewTitle = 15,
  kPreviewButton = 16,
  kCountsLine = 17,
  kFilterEdit = 18,
  kFilterIssuesButton = 19,
  kRowsList = 20,
  kRowDetails = 21,
  kReadingEdit = 22,
  kReasonEdit = 23,
  kReviewNoteEdit = 24,
  kSaveEditButton = 25,
  kExcludeButton = 26,
  kRestoreButton = 27,
  kSourceCellsButton = 28,
  kHistoryButton = 29,
  kColumnOrderEdit = 30,
  kMapSectionButton = 31,
  kInspectLedgerButton = 32,

  // Ledger page (page 4).
  kLedgerList = 40,
  kReconcileButton = 41,
  kDetailsButton = 42,
  kRefreshButton = 43,
  kUpdateStatusButton = 44,
  kAuditNoteEdit = 45,
  kClearHoldButton = 46,
  kResolveConflictButton = 47,

  // Preview page (page 5) and the text display (page 6).
  kPreviewList = 50,
  kTextDisplay = 51,
  kSimulateNext3Button = 52,
  kSimulateAllButton = 53,
  kStopRunButton = 54,

  // Mail page (page 2).
  kMailServerEdit = 61,
  kMailAddressEdit = 62,
  kMailPasswordEdit = 63,
  kMailFolderEdit = 64,
  kFindAttachmentsButton = 65,
  kImportAttachmentButton = 66,
  kAttachmentsList = 67,

  // Terminal page (page 3).
  kSessionEdit = 70,
  kCheckScreenButton = 71,
  kCheckResult = 72,
};

}  // namespace tolvo::desktop
