// A library loaded by its path, as the embedded engine is, that needs another beside it.
extern "C" __declspec(dllimport) int kirveBesideValue();

extern "C" __declspec(dllexport) int kirveLoadedValue()
{
    return kirveBesideValue() + 1;
}
