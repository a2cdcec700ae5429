# A known call structure for the profiler: _start calls a, a calls b
# twice, b counts $a0 down from 5, and a ends with a tail call of c, which
# calls b once more (from 2) and whose return is a's. Every instruction costs one cycle but the syscall that
# ends the run.
	.set noreorder
	.option pic0		# jal to the label itself, no GOT
	.text
	.globl _start
	.type _start, @function
_start:
	jal	a
	nop
	li	$v1, 0x23		# ExitThread
	syscall
	.size _start, . - _start

	.type a, @function
a:
	addiu	$sp, $sp, -16
	sw	$ra, 0($sp)
	jal	b
	li	$a0, 5
	jal	b
	li	$a0, 5
	lw	$ra, 0($sp)
	j	c
	addiu	$sp, $sp, 16
	.size a, . - a

	.type c, @function
c:
	addiu	$sp, $sp, -16
	sw	$ra, 0($sp)
	jal	b
	li	$a0, 2
	lw	$ra, 0($sp)
	jr	$ra
	addiu	$sp, $sp, 16
	.size c, . - c

	.type b, @function
b:
	addiu	$a0, $a0, -1
	bnez	$a0, b
	nop
	jr	$ra
	nop
	.size b, . - b

	.data
	.word 0
