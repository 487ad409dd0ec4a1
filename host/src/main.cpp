/*
 * Hands the process to run(), whose result becomes the exit status.
 */
#include "app.hpp"

int main() { return tolvanex::run(); }
