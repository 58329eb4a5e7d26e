// The unit that builds the test programs' shared precompiled header (miravo_test_headers); it has no code
// of its own.
