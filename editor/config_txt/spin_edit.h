// A spin field that, besides a whole number within its range, can be empty: a value missing
// from Config.txt empties the field, and the field then saves as an empty value. A value of the
// file that is no number of the range is shown as it is and marked, and saves as it was until
// the user changes the field.
#pragma once

#include <QSpinBox>
#include <optional>

class ConfigSpinEdit : public QSpinBox {
 public:
  ConfigSpinEdit(int min, int max, int start, QWidget* parent = nullptr);

  // The number as written to the file, or "" while the field is empty.
  QString FieldText() const;
  // Shows `number`, kept within the range.
  void SetNumber(int number);
  void SetEmpty();
  bool IsEmpty() const { return empty_; }
  // Shows the file's `text` as it is, marked as outside the range.
  void SetAsWritten(const QString& text);
  bool IsAsWritten() const { return as_written_.has_value(); }

 protected:
  QString textFromValue(int value) const override;
  void stepBy(int steps) override;

 private:
  void LeaveAsWritten();

  bool empty_ = false;
  std::optional<QString> as_written_;
  bool setting_text_ = false;  // our own text change, not the user's
};
