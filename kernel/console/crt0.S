# Program entry. The loader jumps here with its argument block in $a0.
# $gp and a boot stack are set up, then the program's start-up glue
# (crt0_start, program/demo/startup.cpp) clears the zero-initialised data, asks the
# kernel for the main thread's stack and moves there.

	.set noreorder
	.section .text.start, "ax", @progbits
	.globl _start
	.type _start, @function
	.ent _start
_start:
	lui $gp, %hi(_gp)
	addiu $gp, $gp, %lo(_gp)
	lui $sp, %hi(ee_boot_stack_top)
	addiu $sp, $sp, %lo(ee_boot_stack_top)
	jal crt0_start
	addiu $sp, $sp, -16
	# crt0_start does not return.
	break
	.end _start
	.size _start, . - _start
