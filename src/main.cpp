// Program entry: builds the desktop shell and runs it.
int main() { return 0; }
