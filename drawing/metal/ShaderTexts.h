#pragma once
// The eleven GPU programs as Metal source texts, and for each (text,
// function name) the native function the CPU renderer runs in its place.
//
// Every text holds "vertexShader" and "fragmentShader". Vertices are 48-byte
// records read from buffer 0 by vertex index (position, texture
// coordinate, colour: four floats each); buffer 1 holds the viewport size
// (two uint32), buffer 2 the model-view-projection matrix (column-major).
// The matrix stage multiplies the position by the matrix; the pixel stage
// divides x and y by half the viewport size and z by its height (w = 1).
// The un-premultiplying programs treat a texel of alpha 0 as transparent
// black instead of dividing by 0, so no NaN reaches blending.
//
// The renderer's module registers the four renderer texts at start-up, the
// GPU screen's module the seven operator texts; each unregisters its own.

namespace ShaderTexts {

// Renderer: matrix stage, interpolated colour (never compiled by the system).
extern const char* const RendererColourText;
// Renderer: matrix stage, texture 0 with a linear sampler with linear mips.
extern const char* const RendererTextureText;
// Renderer fill: pixel stage, interpolated colour.
extern const char* const RendererFillText;
// Renderer present: pixel stage, texture 0 with a linear sampler, no mips.
extern const char* const RendererPresentText;

// Operators (matrix stage, texture 0 with sampler 0):
extern const char* const OperatorTextureColourText7;         // sample * colour (kind 7)
extern const char* const OperatorTextureColourText1;         // the same text (kind 1)
extern const char* const OperatorTextureAlphaText;           // sample with alpha * colour alpha
extern const char* const OperatorColourText;                 // colour
extern const char* const OperatorPremulTextureColourText7;   // un-premultiply, * colour, premultiply (kind 7)
extern const char* const OperatorPremulTextureColourText1;   // the same text (kind 1)
extern const char* const OperatorPremulTextureAlphaText;     // un-premultiply, alpha * colour alpha, premultiply

void RegisterRendererTexts();
void UnregisterRendererTexts();
void RegisterOperatorTexts();
void UnregisterOperatorTexts();

}  // namespace ShaderTexts
