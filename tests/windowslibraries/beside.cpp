// A library that another needs, found beside that one when it is loaded by its path.
extern "C" __declspec(dllexport) int kirveBesideValue()
{
    return 42;
}
