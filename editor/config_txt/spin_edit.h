// A spin field that, besides a whole number within its range, can be empty: a value missing
// from Config.txt empties the field, and the field then saves as an empty value.
#pragma once

#include <QSpinBox>

class ConfigSpinEdit : public QSpinBox {
 public:
  ConfigSpinEdit(int min, int max, int start, QWidget* parent = nullptr);

  // The number as written to the file, or "" while the field is empty.
  QString FieldText() const;
  // Shows `number`, kept within the range.
  void SetNumber(int number);
  void SetEmpty();
  bool IsEmpty() const { return empty_; }

 protected:
  QString textFromValue(int value) const override;
  void stepBy(int steps) override;

 private:
  bool empty_ = false;
};
