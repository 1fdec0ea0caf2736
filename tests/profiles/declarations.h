// The declarations the transform tests call, kept once.
#pragma once

namespace decl {

// Holds full Xojo method declarations as string constants: several ways to build a transform,
// running one over pixels, and setting an error handler. Overloads share a name, so the parameter
// list tells them apart: the proofing and multiprofile forms with a context take it first and
// otherwise match the forms without. Adjacent literals join into one string, so the space that
// ends a piece is part of the declaration.
inline constexpr char kCreate[] =
    "CreateTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as LCMS2ProfileZVK, "
    "OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
inline constexpr char kProofing[] =
    "CreateProofingTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as "
    "LCMS2ProfileZVK, OutputFormat as UInt32, Proofing as LCMS2ProfileZVK, Intent as UInt32, ProofingIntent as "
    "UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
inline constexpr char kProofingContext[] =
    "CreateProofingTransform(context as LCMS2ContextZVK, InputProfile as LCMS2ProfileZVK, InputFormat as "
    "UInt32, OutputProfile as LCMS2ProfileZVK, OutputFormat as UInt32, Proofing as LCMS2ProfileZVK, Intent "
    "as UInt32, ProofingIntent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
inline constexpr char kMulti[] =
    "CreateMultiprofileTransform(Profiles() as LCMS2ProfileZVK, InputFormat as UInt32, OutputFormat as UInt32, "
    "Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
inline constexpr char kMultiContext[] =
    "CreateMultiprofileTransform(context as LCMS2ContextZVK, Profiles() as LCMS2ProfileZVK, InputFormat as "
    "UInt32, OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
// Profiles, BPC, Intents and AdaptationStates run in parallel, with entry i of each describing
// step i of the chain. GamutProfile and GamutPCSposition matter only when the flags ask for a
// gamut check.
inline constexpr char kExtended[] =
    "CreateExtendedTransform(context as LCMS2ContextZVK, Profiles() as LCMS2ProfileZVK, BPC() as boolean, "
    "Intents() as UInt32, AdaptationStates() as double, GamutProfile as LCMS2ProfileZVK, GamutPCSposition as "
    "UInt32, InputFormat as UInt32, OutputFormat as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
// Size counts pixels, not bytes: 216 pixels of 8-bit RGB are 648 input bytes.
inline constexpr char kRun[] = "Transform(InputBuffer as Ptr, OutputBuffer as Ptr, Size as UInt32) as boolean";
inline constexpr char kWithContext[] =
    "SetLogErrorHandler(Context as LCMS2ContextZVK, handler as LCMS2ErrorHandlerZVK)";

}  // namespace decl
