// Module functions that need no object of their own: pixel-format words,
// tag signatures, colour-space codes, intents, the lcms2 version and the
// engine's settings.
#pragma once

#include <lcms2.h>
#include <lcms2_fast_float.h>

#include "rb_abi.h"

// lcms2 spells the format fields as macros with the very names Xojo code
// calls; the module's functions of those names take their place here.
#undef FLOAT_SH
#undef OPTIMIZED_SH
#undef COLORSPACE_SH
#undef SWAPFIRST_SH
#undef FLAVOR_SH
#undef PLANAR_SH
#undef ENDIAN16_SH
#undef DOSWAP_SH
#undef EXTRA_SH
#undef CHANNELS_SH
#undef BYTES_SH
#undef BIT15_SH
#undef DITHER_SH
#undef PREMUL_SH
#undef T_FLOAT
#undef T_OPTIMIZED
#undef T_COLORSPACE
#undef T_SWAPFIRST
#undef T_FLAVOR
#undef T_PLANAR
#undef T_ENDIAN16
#undef T_DOSWAP
#undef T_EXTRA
#undef T_CHANNELS
#undef T_BYTES
#undef T_BIT15
#undef T_DITHER
#undef T_PREMUL

// Declares thin functions over lcms2 that take and return host types. Those ending in THR work on
// the context object passed in, while their namesakes without it use lcms2's global context, so a
// setting made through one is not seen through the other. The pixel-format functions are pure
// arithmetic on a 32-bit word: the _SH forms build a field, the T_ forms read it back, and
// PixelFormat combines several fields in one call.
void EnableFastFloatExtensions();
RBInteger EncodedCMMversion();
REALarray GetSupportedIntentCodesTHR(REALobject context);
REALarray GetSupportedIntentCodes();
REALarray GetSupportedIntentDescriptions();
RBInteger ColorSpaceLCMStoICC(RBInteger lcmsColorSpace);
RBInteger ColorSpaceICCtoLCMS(RBInteger iccColorSpace);
RBInteger GridPoints(RBInteger n);
double kcmsD50X();
double kcmsD50Y();
double kcmsD50Z();
double kcmsPERCEPTUAL_BLACK_X();
double kcmsPERCEPTUAL_BLACK_Y();
double kcmsPERCEPTUAL_BLACK_Z();
REALstring TagString(uint32_t tag);
uint32_t TagInteger(REALstring tag);
uint32_t ChannelsOf(RBInteger colorSpaceSignature);
REALstring Version();
double SetAdaptationState(double d);
double SetAdaptationStateTHR(REALobject context, double d);
REALarray GetAlarmCodes();
void SetAlarmCodes(REALarray values);
REALarray GetAlarmCodesTHR(REALobject context);
void SetAlarmCodesTHR(REALobject context, REALarray values);

// After this header, lcms2's TYPE_ macros expand to calls of these functions, because they are
// written in terms of the _SH names. They still give the same numbers but are no longer constant
// expressions, so they cannot serve as case labels or array sizes.
uint32_t FLOAT_SH(uint32_t n);
uint32_t OPTIMIZED_SH(uint32_t n);
uint32_t COLORSPACE_SH(uint32_t n);
uint32_t SWAPFIRST_SH(uint32_t n);
uint32_t FLAVOR_SH(uint32_t n);
uint32_t PLANAR_SH(uint32_t n);
uint32_t ENDIAN16_SH(uint32_t n);
uint32_t DOSWAP_SH(uint32_t n);
uint32_t EXTRA_SH(uint32_t n);
uint32_t CHANNELS_SH(uint32_t n);
uint32_t BYTES_SH(uint32_t n);
uint32_t BIT15_SH(uint32_t n);
uint32_t DITHER_SH(uint32_t n);
uint32_t PREMUL_SH(uint32_t n);
uint32_t T_FLOAT(uint32_t n);
uint32_t T_OPTIMIZED(uint32_t n);
uint32_t T_COLORSPACE(uint32_t n);
uint32_t T_SWAPFIRST(uint32_t n);
uint32_t T_FLAVOR(uint32_t n);
uint32_t T_PLANAR(uint32_t n);
uint32_t T_ENDIAN16(uint32_t n);
uint32_t T_DOSWAP(uint32_t n);
uint32_t T_EXTRA(uint32_t n);
uint32_t T_CHANNELS(uint32_t n);
uint32_t T_BYTES(uint32_t n);
uint32_t T_BIT15(uint32_t n);
uint32_t T_DITHER(uint32_t n);
uint32_t T_PREMUL(uint32_t n);
// The parameters do not follow the bit order of the word, and swapFirst comes last, so check
// positions when adding a call.
uint32_t PixelFormat(RBBoolean floatingPoint, RBBoolean optimized, uint32_t colorSpace, RBBoolean minIsWhite,
                     RBBoolean planar, RBBoolean endianSwap, RBBoolean doSwap, uint32_t extraSamples, uint32_t channels,
                     uint32_t bytesPerSample, RBBoolean swapFirst);
