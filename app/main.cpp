/*
 * Passes control to AfxWinMain; the global application object is constructed before main runs.
 */
#include "CBrevantApp.h"

CBrevantApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
