#pragma once

// What a command-line run reports besides its log:
//   TCmdLineConvertOutputer  the conversion log (as TLogConvertOutputer), written
//                            through the run's CmdLineLogFile, plus a progress
//                            line per item on a terminal (never in the log)
//   TCmdLineItemResults      the result word of every item, for the exit code

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/outputers.h"

namespace velmora {

class CmdLineLogFile;

// The progress line of an item: rows done, the total (when known), rows per
// second and the time left, e.g.
//   "orders: 1200 of 5000 rows (24%), 850 rows/s, 00:00:04 left"
// A total below 0 is unknown: "orders: 1200 rows, 850 rows/s".
std::string ProgressLineText(const std::string& item, int done, int total, double elapsedMs);
// What the closing line of an item counts.
struct ProgressCounts {
  int done = 0;
  int refused = 0;      // rows refused
  int unreadable = 0;   // values the source could not read
  int unconfirmed = 0;  // rows sent to a server that was lost before it confirmed them
};
// The closing line of an item: "orders: 5000 rows in 00:00:05.210, 960 rows/s",
// then ", 3 rows refused", ", 2 values unreadable" and ", 40 rows unconfirmed"
// for those that are not 0.
std::string ProgressEndText(const std::string& item, const ProgressCounts& counts, double elapsedMs);

class TCmdLineConvertOutputer : public TLogConvertOutputer {
 public:
  // `progress` receives the progress lines (nullptr: none); it should be a
  // terminal, as the lines are redrawn in place.
  TCmdLineConvertOutputer(CmdLineLogFile& log, std::FILE* progress);

  // Appends to the log file; a failure of the file does not end the run.
  void Output(const std::string& text) override;
  void HandleStart(TConvertStatus& status) override;
  void HandleProgress(TConvertStatus& status) override;
  void HandleEnd(TConvertStatus& status) override;

  // The name of the item being converted, asked at its start.
  void SetItemNamer(std::function<std::string()> namer) { namer_ = std::move(namer); }
  // Ends a progress line that its item left open (an item that failed).
  void FinishLine();
  // Least time between two redraws (milliseconds).
  void SetRedrawInterval(double ms) { redrawMs_ = ms; }

 private:
  void Draw(const std::string& text, bool final);

  CmdLineLogFile& log_;
  std::FILE* progress_;
  std::function<std::string()> namer_;
  std::string item_;
  double lastDraw_ = 0;
  double redrawMs_ = 200;
  bool open_ = false;
};

class TCmdLineItemResults : public TBatchOutputer {
 public:
  struct Item {
    std::string Name;
    std::string Status;  // "Success", "Partly" or "Failed"
    int Records = 0;
    std::string Dest;
  };

  void BeginItem(const std::string& name) override;
  void SetItemStatus(const std::string& word) override;
  void SetItemRecords(int count) override;
  void SetItemDest(const std::string& name) override;
  void BeginSession() override;
  void SetItemCount(int count) override { itemCount_ = count; }
  void EndSession(int totalRecords) override { totalRecords_ = totalRecords; }
  void ShowMessage(const std::string&) override {}

  const std::vector<Item>& Items() const { return items_; }
  int ItemCount() const { return itemCount_; }
  int TotalRecords() const { return totalRecords_; }
  int Count(const std::string& status) const;

 private:
  std::vector<Item> items_;
  int itemCount_ = 0;
  int totalRecords_ = 0;
};

}  // namespace velmora
