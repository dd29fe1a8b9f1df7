// The shared steps of the five camera function groups; their controls and handlers are
// TForm1's (function_editors.cpp).
#pragma once

class TForm1;

class CameraFunctionsTab {
 public:
  explicit CameraFunctionsTab(TForm1& form) : form_(form) {}

  enum class ReadOutcome {
    kValue,    // a setting was read and shown
    kNoValue,  // no file, no signature, or a value out of range: said in the message list
    kFailed,   // the image could not be read: the error box was shown
  };
  // Each takes the group's index (camera_functions::Group).
  ReadOutcome Read(int group);
  void Write(int group);
  void ChoosePreset(int group, int preset);
  void ClearHighlight(int group);

 private:
  TForm1& form_;
};
