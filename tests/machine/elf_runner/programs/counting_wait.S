# Waits for the vertical-blank handler to set a flag, counting the passes
# of its loop in memory (`passes`, the first word of data): a loop that
# stores is no polling loop, and each of its passes must run. A pass is
# six instructions of a cycle each.
	.set noreorder
	.text
	.globl _start
_start:
	li	$a0, 2			# INTC cause: vertical blank start
	lui	$a1, %hi(on_vblank)
	addiu	$a1, $a1, %lo(on_vblank)
	li	$a2, 0
	li	$v1, 0x10		# AddIntcHandler
	syscall
	li	$a0, 2
	li	$v1, 0x14		# _EnableIntc
	syscall
	ei
	lui	$t0, %hi(passes)
wait:
	lw	$t2, %lo(passes)($t0)
	addiu	$t2, $t2, 1
	sw	$t2, %lo(passes)($t0)
	lw	$t1, %lo(flag)($t0)
	beqz	$t1, wait
	nop
	li	$v1, 0x23		# ExitThread
	syscall
	break

on_vblank:
	lui	$t0, %hi(flag)
	li	$t1, 1
	sw	$t1, %lo(flag)($t0)
	jr	$ra
	li	$v0, 0

	.data
passes:
	.word 0
flag:
	.word 0
