// Small numerical kernels shared by the programs: in-place inversion by
// Gauss-Jordan elimination with scaled partial pivoting, inversion of a diagonal
// block, row vector times matrix, vector copy and the one-sided distance.
// Matrices are column-major with an explicit leading dimension, indices from 1.
#pragma once

namespace kv {

class Units;
class Layout;

// Inverts the N x N matrix A (leading dimension IST) in place. IERR is set
// afresh: 0 on success, 1000 for bad arguments or a zero row (A unchanged),
// 2000 for a zero pivot (A partly transformed). W: N doubles of work; on return
// W(k) holds, as a double, the row chosen as pivot at step k. A negative IST
// means A is stored by rows with leading dimension -IST.
void MATINV(double* A, int IST, int N, double* W, int& IERR);

// Inverts the K x K diagonal block of A (leading dimension LDA) whose first row
// and column are IOFF + 1. B: K x K work matrix, W: K doubles. On failure the
// caller's `singular` message goes to the console, the block becomes zero and
// IER := 1; on success IER is left as it was.
void SUBINV(Units& io, double* A, int LDA, double* B, double* W, int K, int IOFF, int& IER,
            const Layout& singular);

// R(j) = V(1)*A(1,j) + ... + V(N)*A(N,j), j = 1..N, summed from 0 in that order.
void VECMAT(const double* V, const double* A, int LDA, double* R, int N);

// B(1..N) := A(1..N). Always copies; N <= 0 copies nothing.
void VCOPY(const double* A, int N, double* B);

// The one-sided distance of the estimates A(1..K) from the targets B(1..K):
// each difference A(i) - B(i) that is >= 0 adds itself, each negative one adds
// 1.0e12, added in order i = 1..K.
void PENDIST(const double* A, const double* B, int K, double& D);

}  // namespace kv
