// The straightforward form of the dialogue, the peer the benchmark measures against: iostreams with the
// input tied to the output, so every read flushes the prompt before it; 32-bit int for the count, the values
// and the figure, and a 64-bit counter, as the program's, so that the largest count ends.
#include <iostream>

int main()
{
    int n = 0;
    int nr = 0;
    int k = 0;
    int suma = 0;
    std::cout << "n=";
    std::cin >> n;
    for (long long i = 1; i <= n; i++) {
        std::cout << "nr=";
        std::cin >> nr;
        if (nr > 0) {
            k++;
            suma += nr;
        } else {
            k = 0;
            suma = 0;
        }
        if (k == 3) {
            suma /= 3;
        }
    }
    std::cout << "Media aritmetica=" << suma;
    return 0;
}
