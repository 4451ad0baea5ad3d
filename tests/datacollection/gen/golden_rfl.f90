! Writes the golden reflection data file and centring-scan file used by
! test_stddata.cpp, straight from the record layouts: a 10-line header, then
! per reflection an R line and its counts in S lines of ten.  Counts above
! the 8-digit field are divided by the smallest whole factor that makes them
! fit (in 4-byte reals, truncated) and the scale multiplied by it.
!
!   gfortran -o golden_rfl golden_rfl.f90 && ./golden_rfl
! writes data_golden.rfl and cntr_golden.rfl in the current directory.
program golden_rfl
  implicit none
  integer(8) :: c(25)
  integer :: i

  open(10, file='data_golden.rfl', status='replace', form='formatted')
  call header(10, 'Golden crystal, 105.5 deg monoclinic', &
       [10.1234, 8.5, 12.25, 90.0, 105.5, 90.0, 1015.3456], &
       reshape([0.0987654, -0.0123457, 0.0000001, 0.0011, 0.1176471, -0.0203, &
                -0.0271, 0.0005, 0.0816327], [3, 3]))
  c(1:12) = [10_8, 11_8, 12_8, 15_8, 40_8, 120_8, 300_8, 180_8, 60_8, 20_8, 12_8, 11_8]
  call record(10, 1, [1, -2, 3], 0.0, [20.1234, 0.01234, 45.5, -120.25], 12, 0.02, 2.0, 0, 'N', c)
  do i = 1, 10
     c(i) = 1000_8 * i
  end do
  call record(10, 2, [-11, 0, 7], -10.0, [-35.0, -1.23456, 180.0, 359.9999], 10, 0.01, 0.33333, 3, 'S', c)
  do i = 1, 25
     c(i) = 7_8 * i * i
  end do
  call record(10, 3, [0, 0, 12], 12.5, [99.9999, 12.34567, -90.0, 0.0], 25, 0.05, 100.0, 0, 'R', c)
  call record(10, 4, [5, 5, -5], 0.0, [10.0, 0.0, 0.0, 0.0], 0, 0.0, 0.0, 0, 'M', c)
  c(1:3) = [1_8, 99999999_8, 5_8]
  call record(10, 5, [1, 1, 1], 0.0, [30.0, 0.0, 10.0, 20.0], 3, 0.02, 1.0, 0, 'W', c)
  c(1:3) = [1_8, 100000000_8, 99999999_8]
  call record(10, 6, [1, 1, 1], 0.0, [30.0, 0.0, 10.0, 20.0], 3, 0.02, 1.5, 0, 'S', c)
  c(1:4) = [250000000_8, 3_8, 100_8, 12345678_8]
  call record(10, 7, [1, 1, 1], 0.0, [30.0, 0.0, 10.0, 20.0], 4, 0.02, 0.5, 1, 'M', c)
  close(10)

  ! Centring scans: psi 0, standard 0, code N, scale step / time.
  open(11, file='cntr_golden.rfl', status='replace', form='formatted')
  call header(11, 'REFLECTIONS CENTERED WITH test.MAT', &
       [10.0, 10.0, 10.0, 90.0, 90.0, 90.0, 1000.0], &
       reshape([0.1, 0.0, 0.0, 0.0, 0.1, 0.0, 0.0, 0.0, 0.1], [3, 3]))
  do i = 1, 15
     c(i) = 100_8 + 3_8 * i
  end do
  call record(11, 1, [2, 0, 0], 0.0, [8.1504, 0.0, 0.0, 0.0], 15, 0.01, 0.01 / 0.5, 0, 'N', c)
  call record(11, 2, [2, 0, 0], 0.0, [8.1504, 0.0, 0.0, 0.0], 15, 0.01, 0.0, 0, 'N', c)
  close(11)

contains

  subroutine header(u, title, cell, ub)
    integer, intent(in) :: u
    character(*), intent(in) :: title
    real, intent(in) :: cell(7), ub(3, 3)
    character(60) :: t
    integer :: r
    t = title
    write(u, '(A1)') 'H'
    write(u, '(A2,A60)') 'T ', t
    write(u, '(A1,7F10.4)') 'H', cell
    write(u, '(A1)') 'H'
    write(u, '(A1)') 'H'
    do r = 1, 3
       write(u, '(A1,3F12.7)') 'U', ub(r, 1), ub(r, 2), ub(r, 3)
    end do
    write(u, '(A1,F10.6)') 'A', 1.0
    write(u, '(A4)') 'DATA'
  end subroutine header

  subroutine record(u, iseq, ih, psi, angl, n, step, scale, istd, code, counts)
    integer, intent(in) :: u, iseq, ih(3), n, istd
    real, intent(in) :: psi, angl(4), step, scale
    character, intent(in) :: code
    integer(8), intent(in) :: counts(*)
    integer(8) :: k(25), big, f
    real :: s
    integer :: i, nfull, nrest
    k(1:max(n, 1)) = counts(1:max(n, 1))
    s = scale
    big = 0
    do i = 1, n
       big = max(big, k(i))
    end do
    if (big > 99999999_8) then
       f = big / 100000000_8 + 1
       do i = 1, n
          k(i) = int(real(k(i), 4) / real(f, 4), 8)
       end do
       s = s * real(f, 4)
    end if
    write(u, '(A1,I6,3I4,F10.4,F10.4,F10.5,F10.4,F10.4,I4,F10.5,F10.5,I4,A1)') &
         'R', iseq, ih, psi, angl(1), angl(2), angl(3), angl(4), n, step, s, istd, code
    nfull = n / 10
    nrest = mod(n, 10)
    do i = 1, nfull
       write(u, '(A1,10I8)') 'S', k(10 * i - 9:10 * i)
    end do
    if (nrest > 0) write(u, '(A1,10I8)') 'S', k(10 * nfull + 1:n)
  end subroutine record

end program golden_rfl
