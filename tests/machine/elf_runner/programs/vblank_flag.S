# Loops on a flag until the vertical-blank handler sets it, then exits.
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
	lui	$t0, %hi(flag)
wait:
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
flag:
	.word 0
