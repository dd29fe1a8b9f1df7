// A selector of the Config.txt tab that, besides its items, can hold a value of the file that
// is no item of it ("VideoSize 7"): shown as the file has it and marked, and saved as it was
// until the user chooses an item or types.
#pragma once

#include <QComboBox>
#include <optional>

class ConfigComboBox : public QComboBox {
 public:
  explicit ConfigComboBox(QWidget* parent = nullptr);

  // The number a save writes: the file's own text while it is kept, else the chosen item's
  // index (-1 when typed text matches no item).
  QString FieldNumber() const;
  // Chooses item `index`, ending a kept value.
  void Choose(int index);
  // Shows the file's `text` with no item chosen, marked as no item of the selector.
  void SetAsWritten(const QString& text);
  bool IsAsWritten() const { return as_written_.has_value(); }

 private:
  void LeaveAsWritten();

  std::optional<QString> as_written_;
  bool setting_ = false;  // our own change, not the user's
};
