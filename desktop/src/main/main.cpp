// Program entry. The window and the root view come with the start-up work;
// until then the program starts and exits cleanly.
int main() { return 0; }
