// The members of LCMS2ProfileZVK that read and change the profile header,
// compose its display name and ask lcms2 about the profile.  Each one first
// tests the record's Handle: nil raises "NilObjectException" "Handle is nil"
// and gives 0, false or nil.  The rows in profile.cpp's tables name these
// functions.
#pragma once

#include "member_kit.h"

// ---------------------------------------------------------------- header properties
RBInteger GetRenderingIntent(REALobject self, RBInteger param);
void SetRenderingIntent(REALobject self, RBInteger param, RBInteger value);
RBInteger GetColorSpaceType(REALobject self, RBInteger param);
void SetColorSpaceType(REALobject self, RBInteger param, RBInteger value);
uint32_t GetChannelCount(REALobject self, RBInteger param);
uint32_t GetHeaderManufacturer(REALobject self, RBInteger param);
void SetHeaderManufacturer(REALobject self, RBInteger param, uint32_t value);
uint32_t GetHeaderModel(REALobject self, RBInteger param);
void SetHeaderModel(REALobject self, RBInteger param, uint32_t value);
uint32_t GetHeaderCreator(REALobject self, RBInteger param);
RBBoolean GetIsMatrixShaper(REALobject self, RBInteger param);
// The 16 bytes of the ID as raw bytes; a shorter new value is padded with
// zero bytes, a longer one cut to 16.
REALstring GetHeaderProfileID(REALobject self, RBInteger param);
void SetHeaderProfileID(REALobject self, RBInteger param, REALstring value);
RBInteger GetProfileICCversion(REALobject self, RBInteger param);
void SetProfileICCversion(REALobject self, RBInteger param, RBInteger value);
double GetProfileVersion(REALobject self, RBInteger param);
void SetProfileVersion(REALobject self, RBInteger param, double value);
RBInteger GetPCS(REALobject self, RBInteger param);
void SetPCS(REALobject self, RBInteger param, RBInteger value);
RBInteger GetDeviceClass(REALobject self, RBInteger param);
void SetDeviceClass(REALobject self, RBInteger param, RBInteger value);
RBInteger GetTagCount(REALobject self, RBInteger param);
uint32_t GetHeaderFlags(REALobject self, RBInteger param);
void SetHeaderFlags(REALobject self, RBInteger param, uint32_t value);
uint64_t GetHeaderAttributes(REALobject self, RBInteger param);
void SetHeaderAttributes(REALobject self, RBInteger param, uint64_t value);
// The model and manufacturer ("Proofer 9 - Acme"), the one of them that is
// there, or the description.
REALstring GetName(REALobject self, RBInteger param);
REALobject GetHeaderCreationDateTime(REALobject self, RBInteger param);

// ---------------------------------------------------------------- queries
double DetectRGBProfileGamma(REALobject self, double threshold);
REALobject DetectBlackPoint(REALobject self, RBInteger intent, RBInteger flags);
REALobject DetectDestinationBlackPoint(REALobject self, RBInteger intent, RBInteger flags);
double DetectTAC(REALobject self);
// PostScript colour space and rendering dictionaries, as raw bytes.
REALstring PostScriptCSA(REALobject self, REALobject context, uint32_t intent, uint32_t flags);
REALstring PostScriptCRD(REALobject self, REALobject context, uint32_t intent, uint32_t flags);
// Pixel formats for the profile's PCS or colour space; 0 for a byte count
// lcms2 cannot encode (anything but 0, 1, 2 and 4).
uint32_t FormatterForPCS(REALobject self, uint32_t nBytes, RBBoolean isFloat);
uint32_t FormatterForColorspace(REALobject self, uint32_t nBytes, RBBoolean isFloat);
uint32_t FormatterForBitmap(REALobject self, RBInteger bitCount);
RBBoolean WriteRawTag(REALobject self, RBInteger sig, REALmemoryBlock data);
REALmemoryBlock ReadRawTag(REALobject self, RBInteger sig);
RBInteger TagLinkedTo(REALobject self, RBInteger sig);
RBBoolean LinkTag(REALobject self, RBInteger sig, RBInteger dest);
REALstring GetProfileInfo(REALobject self, RBInteger info, REALstring languageCode, REALstring countryCode);
RBBoolean MD5computeID(REALobject self);
RBInteger TagSignature(REALobject self, RBInteger index);
RBBoolean IsIntentSupported(REALobject self, uint32_t intent, uint32_t usedDirection);
RBBoolean IsCLUT(REALobject self, uint32_t intent, uint32_t usedDirection);
RBBoolean IsTag(REALobject self, RBInteger tagSignature);
