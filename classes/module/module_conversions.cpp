// Module functions of LCMS2ZVK on colour values: lcms2's 16-bit encodings,
// the RGB-to-XYZ and chromatic-adaptation matrices (lcms2's own internal
// functions, which the static build has), adaptation to an illuminant and
// white points.
#include "module_conversions.h"

// lcms2's internal header declares its functions without C linkage.
extern "C" {
#include <lcms2_internal.h>
}

#include <cmath>

#include "member_kit.h"
#include "values.h"

namespace {

// lcms2 reports success for matrices built from degenerate input (a white
// point with Y = 0, a zero illuminant): the result is then not finite, and
// handing it out as a matrix would report a failure as success.
bool Finite(const cmsMAT3& m) {
  for (const cmsVEC3& row : m.v)
    for (double d : row.n)
      if (!std::isfinite(d)) return false;
  return true;
}

bool Finite(const cmsCIEXYZ& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

REALarray Words(const cmsUInt16Number w[3]) {
  const RBInteger values[3] = {w[0], w[1], w[2]};
  return NewIntegerArray(values, 3);
}

// The three 16-bit words lcms2 encodes a value object as (zeros for nil).
template <typename Value>
REALarray EncodedWords(REALobject object, void (*encode)(cmsUInt16Number*, const Value*)) {
  const Value value = ReadValueOf<Value>(object);
  cmsUInt16Number w[3] = {0, 0, 0};
  encode(w, &value);
  return Words(w);
}

// A new value object of the value lcms2 decodes from three 16-bit words.
template <typename Value>
REALobject DecodedValue(uint16_t w0, uint16_t w1, uint16_t w2, void (*decode)(Value*, const cmsUInt16Number*)) {
  const cmsUInt16Number w[3] = {w0, w1, w2};
  Value value{};
  decode(&value, w);
  return WrapValue(value);
}

void TraceMatrixResult(bool ok, const cmsMAT3& m) {
  if (!ok) {
    ZVK_TRACE("%s%s", "failed");
    return;
  }
  ZVK_TRACE("%s%s", "OK");
  ZVK_TRACE("%s%s %f %f %f", "diagonal", m.v[0].n[0], m.v[1].n[1], m.v[2].n[2]);
}

}  // namespace

REALobject AdaptToIlluminant(REALobject sourceWhitePoint, REALobject illuminant, REALobject value) {
  ZVK_TRACE("%s%s", "AdaptToIlluminant");
  const cmsCIEXYZ source = GetLCMS2CIEXYZ(sourceWhitePoint);
  const cmsCIEXYZ target = GetLCMS2CIEXYZ(illuminant);
  const cmsCIEXYZ in = GetLCMS2CIEXYZ(value);
  cmsCIEXYZ result = {0, 0, 0};
  if (!cmsAdaptToIlluminant(&result, &source, &target, &in) || !Finite(result)) {
    ZVK_TRACE("%s%s", "failed");
    return nullptr;
  }
  ZVK_TRACE("%s%s", "OK");
  return NewLCMS2CIEXYZZVK(result);
}

REALobject AdaptationMatrix(REALobject coneMatrix, REALobject fromIlluminant, REALobject toIlluminant) {
  ZVK_TRACE("%s%s", "AdaptationMatrix");
  const cmsCIEXYZ from = GetLCMS2CIEXYZ(fromIlluminant);
  const cmsCIEXYZ to = GetLCMS2CIEXYZ(toIlluminant);
  // Without a cone matrix lcms2 uses its default, Bradford.
  cmsMAT3 cone{};
  if (coneMatrix != nullptr) cone = GetLCMS2Mat3(coneMatrix);
  cmsMAT3 result{};
  const bool ok = _cmsAdaptationMatrix(&result, coneMatrix != nullptr ? &cone : nullptr, &from, &to) && Finite(result);
  TraceMatrixResult(ok, result);
  return ok ? NewLCMS2Mat3ZVK(result) : nullptr;
}

REALobject BuildRGB2XYZtransferMatrix(REALobject whitePoint, REALobject primaries) {
  ZVK_TRACE("%s%s", "BuildRGB2XYZtransferMatrix");
  const cmsCIExyY white = GetLCMS2CIExyY(whitePoint);
  const cmsCIExyYTRIPLE rgb = GetLCMS2CIExyYTriple(primaries);
  ZVK_TRACE("%s%s %f %f %f", "WhitePoint", white.x, white.y, white.Y);
  ZVK_TRACE("%s%s %f %f %f", "Red", rgb.Red.x, rgb.Red.y, rgb.Red.Y);
  ZVK_TRACE("%s%s %f %f %f", "Green", rgb.Green.x, rgb.Green.y, rgb.Green.Y);
  ZVK_TRACE("%s%s %f %f %f", "Blue", rgb.Blue.x, rgb.Blue.y, rgb.Blue.Y);
  cmsMAT3 result{};
  const bool ok = _cmsBuildRGB2XYZtransferMatrix(&result, &white, &rgb) && Finite(result);
  TraceMatrixResult(ok, result);
  return ok ? NewLCMS2Mat3ZVK(result) : nullptr;
}

REALarray Float2LabEncoded(REALobject lab) { return EncodedWords(lab, cmsFloat2LabEncoded); }

REALarray Float2LabEncodedV2(REALobject lab) { return EncodedWords(lab, cmsFloat2LabEncodedV2); }

REALarray Float2XYZEncoded(REALobject xyz) { return EncodedWords(xyz, cmsFloat2XYZEncoded); }

REALobject XYZEncoded2Float(uint16_t w0, uint16_t w1, uint16_t w2) {
  return DecodedValue(w0, w1, w2, cmsXYZEncoded2Float);
}

REALobject LabEncoded2FloatV2(uint16_t w0, uint16_t w1, uint16_t w2) {
  return DecodedValue(w0, w1, w2, cmsLabEncoded2FloatV2);
}

REALobject LabEncoded2Float(uint16_t w0, uint16_t w1, uint16_t w2) {
  return DecodedValue(w0, w1, w2, cmsLabEncoded2Float);
}

REALobject WhitePointFromTemp(double tempK) {
  cmsCIExyY value = {0, 0, 0};
  if (!cmsWhitePointFromTemp(&value, tempK)) return nullptr;
  return NewLCMS2CIExyYZVK(value);
}

REALobject D50_XYZ() {
  const cmsCIEXYZ* d50 = cmsD50_XYZ();
  return d50 != nullptr ? NewLCMS2CIEXYZZVK(*d50) : nullptr;
}

REALobject D50_xyY() {
  const cmsCIExyY* d50 = cmsD50_xyY();
  return d50 != nullptr ? NewLCMS2CIExyYZVK(*d50) : nullptr;
}
