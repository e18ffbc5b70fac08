int main() { return 0; }  // placeholder: the application entry is being written
