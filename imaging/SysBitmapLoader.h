#pragma once
// The BMP loader of the image registry: registers ".bmp" and ".dib" at start
// and turns a decoded bitmap into a store that wraps it.

#include "imaging/kxImage.h"

class TStream;

// The registry's loader function. A store (Name, the decoded bitmap wrapped
// and owned, Filter) or nil; on nil, and on any exception of the decoding
// (absorbed), the stream is back at its start and is never freed, so the
// registry can offer it to another loader. With OwnsStream a returned store
// means the caller's reference to the stream was given up.
[[nodiscard]] TBitmapStore* LoadBmpImage(TStream* Stream, const UnicodeString& Name, bool OwnsStream,
                                        TLoadFilter Filter);

// The image of a resource package's icon (installed as kxResUtils'
// ResIconImageFunc): a PNG file through the loader registered for ".png"
// (nil while none is), else an icon DIB (LoadIconBitmap) made an image by
// ImageFromBitmapFunc. nil for anything else; stream errors pass on.
TImage* LoadResIconImage(TStream* Stream);

void SysBitmapLoader_Init();
void SysBitmapLoader_Final();
