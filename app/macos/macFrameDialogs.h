#pragma once
// The file dialogs on the platform's open and save panels (platform/Panels.h).
// The module's init sets the three creation hooks of kxFrameDialogs.
//
// A save panel answers a file URL; its path comes back through
// FileNameFromSaveUrl, which decodes every valid %XX escape to its byte and
// leaves an invalid one ("%4G", a final "%") as it stands, so the chosen name
// comes back byte for byte.

#include <string>
#include <string_view>

#include "app/kxFrameDialogs.h"

class TMacOpenDialog : public TFrameFormOpenDialog {
  KX_CLASS(TMacOpenDialog, TFrameFormOpenDialog)
 protected:
  bool DoExecute(intptr_t AOwnerValue) override;
};

class TMacSaveDialog : public TFrameFormSaveDialog {
  KX_CLASS(TMacSaveDialog, TFrameFormSaveDialog)
 protected:
  bool DoExecute(intptr_t AOwnerValue) override;
};

class TMacFolderDialog : public TFrameFormFolderDialog {
  KX_CLASS(TMacFolderDialog, TFrameFormFolderDialog)
 protected:
  bool DoExecute(intptr_t AOwnerValue) override;
};

// The bytes of Text with every "%" and two hexadecimal digits decoded.
std::string PercentDecode(std::string_view Text);
// The file name a save panel's URL stands for: "file://" removed, DefaultExt
// added when the name has no extension, escapes decoded.
UnicodeString FileNameFromSaveUrl(const std::string& Url, const UnicodeString& DefaultExt);

void macFrameDialogs_Init();
void macFrameDialogs_Final();
