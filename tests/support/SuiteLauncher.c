/* The test binary of a suite built with SHARED (tests/CMakeLists.txt): main and the tests are in
   the suite's shared library, which this binary links. */
int main (int argc, char** argv);
