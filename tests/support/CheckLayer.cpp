// Linked with one layer's whole library and only the layers it may use: a call from that
// layer into a higher one leaves a symbol undefined, and this does not link.
int main() { return 0; }
