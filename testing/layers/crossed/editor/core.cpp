// Core code that uses no outside library.
int Core() { return 0; }
