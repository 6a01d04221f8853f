// Stands in for the build's embedded font text in the fallback test: Base64 that was damaged
// (a piece lost its end and another holds characters Base64 has not). The linker takes this
// definition, so the brand font library's is never pulled in.
namespace tollvane::appkit
{
extern const char* const brandFontBase64[];
const char* const brandFontBase64[] = {
    "AAEAAAAOAIAAAwBgR0RFRg8MB5UAAADsAAAAfkdQT1Ovka6hAAABbAAABcRHU1VCiDR9YQAABzAAAALET1MvMnrvMNUAAAn0",
    "AAAAYGNtYXAEVAD/AAAKVAAAAmRnYXNwAA~~damaged~~",
    nullptr,
};
} // namespace tollvane::appkit
