// What the search tab keeps between clicks; its controls and handlers are TForm1's
// (search_tab.cpp).
#pragma once

#include <QString>
#include <cstdint>

class TForm1;

class SearchTab {
 public:
  explicit SearchTab(TForm1& form) : form_(form) {}

  // One search of the search tab from `start`, reported in the message list and status bar.
  void SearchAndReport(uint32_t start);
  // Find next: from the byte after the last match of the same file, text and search type;
  // from the start when there was none.
  void FindNext();

 private:
  TForm1& form_;
  // Where the last reported search matched.
  struct LastMatch {
    QString file, text;
    int type = -1;
    int64_t offset = -1;
  } last_match_;
};
