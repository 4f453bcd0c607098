#include "drawing/metal/macDumbWindow.h"

#include "app/macos/CocoaFormManager.h"

void TDumbWindow::Create() {
  TRefObject::Create();
  // Nil method pointers: the view wrapper's handlers do nothing.
  Wrapper = NewViewWrapper(TSendMouse(), TSendKey(), TSendClose(), TSendRefresh(), false);
  Index = Wrapper->Index;
}

void TDumbWindow::Dispose() {
  // Our reference only: the window manager's list keeps the wrapper.
  Free(Wrapper);
  Wrapper = nullptr;
  TRefObject::Dispose();
}
