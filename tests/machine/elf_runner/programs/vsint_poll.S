# Waits for three vertical blanks by polling the GS's CSR until VSINT
# (bit 3) is set, with nothing else in the loop, clearing it after each;
# keeps in `elapsed` (the first word of data) the cycles COP0 Count
# counted meanwhile, then exits.
	.set noreorder
	.text
	.globl _start
_start:
	lui	$t0, 0x1200
	ori	$t0, $t0, 0x1000	# GS CSR
	li	$t1, 8			# VSINT, cleared by writing it
	sw	$t1, 0($t0)
	mfc0	$s0, $9			# Count
	li	$s1, 3
poll:
	lw	$t2, 0($t0)
	andi	$t2, $t2, 8
	beqz	$t2, poll
	nop
	sw	$t1, 0($t0)
	addiu	$s1, $s1, -1
	bnez	$s1, poll
	nop
	mfc0	$t3, $9
	subu	$t3, $t3, $s0
	lui	$t4, %hi(elapsed)
	sw	$t3, %lo(elapsed)($t4)
	li	$v1, 0x23		# ExitThread
	syscall
	break

	.data
	.globl elapsed
elapsed:
	.word 0
