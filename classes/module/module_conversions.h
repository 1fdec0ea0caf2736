// Module functions that convert colour values to and from lcms2's 16-bit
// encodings, build RGB-to-XYZ and adaptation matrices, adapt a colour to an
// illuminant and give white points.
#pragma once

#include "rb_abi.h"

REALobject AdaptToIlluminant(REALobject sourceWhitePoint, REALobject illuminant, REALobject value);
REALobject AdaptationMatrix(REALobject coneMatrix, REALobject fromIlluminant, REALobject toIlluminant);
REALobject BuildRGB2XYZtransferMatrix(REALobject whitePoint, REALobject primaries);
REALarray Float2LabEncoded(REALobject lab);
REALarray Float2LabEncodedV2(REALobject lab);
REALarray Float2XYZEncoded(REALobject xyz);
REALobject XYZEncoded2Float(uint16_t w0, uint16_t w1, uint16_t w2);
REALobject LabEncoded2FloatV2(uint16_t w0, uint16_t w1, uint16_t w2);
REALobject LabEncoded2Float(uint16_t w0, uint16_t w1, uint16_t w2);
REALobject WhitePointFromTemp(double tempK);
REALobject D50_XYZ();
REALobject D50_xyY();
