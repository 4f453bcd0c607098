#pragma once
// The uninstaller's settings: the maker's notice and web address, fixed when
// the build is configured (QS_MAKER_NOTICE, QS_MAKER_URL; see
// Main/UninstallerSettings.cmake). Nothing else names their values.

#include "core/KxTypes.h"

// The maker's notice shown below the button.
UnicodeString GetMakerNotice();
// The maker's web address: the link's text and what a click opens. It begins
// with a scheme (checked when configuring).
UnicodeString GetMakerURL();
